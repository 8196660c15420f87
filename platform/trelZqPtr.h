#pragma once
// Owning pointer to a reference-counted object of the CAD document-manager
// library: releases its reference when reset or destroyed.
//
//   trelZqPtr<trelZqApplication> app;
//   int32_t status = factory->CreateApplication(app.Receive());
#include <utility>

template <typename T>
class trelZqPtr {
public:
    trelZqPtr() = default;
    // Takes over a reference the caller holds.
    explicit trelZqPtr(T* p) : m_p(p) {}
    ~trelZqPtr() { Reset(); }

    trelZqPtr(const trelZqPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    trelZqPtr& operator=(const trelZqPtr& other)
    {
        trelZqPtr copy(other);
        Swap(copy);
        return *this;
    }
    trelZqPtr(trelZqPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    trelZqPtr& operator=(trelZqPtr&& other) noexcept
    {
        trelZqPtr moved(std::move(other));
        Swap(moved);
        return *this;
    }

    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Releases what is held and gives the address to fill.
    T** Receive()
    {
        Reset();
        return &m_p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Swap(trelZqPtr& other) noexcept { std::swap(m_p, other.m_p); }

private:
    T* m_p = nullptr;
};
