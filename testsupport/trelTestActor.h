#pragma once
// A thread that runs the calls posted to it one after another, so that a
// test can make holds that belong to that thread and release them there.
// Post returns a future: ready once the call returned. Nothing here sleeps;
// a test that needs to know a call is blocked waits for a condition it can
// observe (WaitUntil).
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class trelTestActor {
public:
    trelTestActor() : m_thread([this] { Run(); }) {}
    ~trelTestActor()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    trelTestActor(const trelTestActor&) = delete;
    trelTestActor& operator=(const trelTestActor&) = delete;

    std::future<bool> Post(std::function<bool()> call)
    {
        auto task = std::make_shared<std::packaged_task<bool()>>(std::move(call));
        std::future<bool> result = task->get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back([task] { (*task)(); });
        }
        m_cv.notify_one();
        return result;
    }
    // Runs the call on the actor and waits for its result.
    bool Call(std::function<bool()> call) { return Post(std::move(call)).get(); }

    static bool IsReady(const std::future<bool>& f)
    {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Yields until the condition holds.
    template <typename Condition>
    static void WaitUntil(Condition condition)
    {
        while (!condition())
            std::this_thread::yield();
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_calls.empty(); });
                if (m_calls.empty())
                    return;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;
    bool m_stop = false;
    std::thread m_thread;
};
