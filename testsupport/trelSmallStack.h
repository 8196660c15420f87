#pragma once
// Runs a call on a thread of its own with a small machine stack and waits
// for it: a walk that recursed once per level of a long chain would
// overflow it (and end the test process), an iterative one does not.
// Header only.
#include <gtest/gtest.h>

#include <cstddef>
#include <pthread.h>
#include <type_traits>

template <typename F>
void trel_RunOnSmallStack(size_t bytes, F&& call)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::remove_reference_t<F>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
