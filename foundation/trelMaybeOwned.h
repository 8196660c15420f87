#pragma once
// A pointer that either owns what it points at (and deletes it when it lets
// go of it) or borrows it from someone who keeps it. Records and tables
// that carry an object made by their reader, or lent by a handler, hold it
// in one of these instead of a raw pointer beside an owned flag.
//
// Giving the holder the object it already holds never deletes it: only the
// owned flag follows what is said. Anything else that replaces an owned
// object deletes it after the new one is taken, so that an argument read
// from the old object stays valid while it is replaced.
//
// T may be an array type (trelMaybeOwned<char[]>), deleted with delete[].
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

template <typename T>
class trelMaybeOwned {
public:
    using element_type = std::remove_extent_t<T>;

    trelMaybeOwned() = default;
    trelMaybeOwned(element_type* object, bool owned) : m_pObject(object), m_bOwned(owned && object) {}
    explicit trelMaybeOwned(std::unique_ptr<T> object) : m_pObject(object.release()), m_bOwned(m_pObject) {}
    ~trelMaybeOwned() { Delete(m_pObject, m_bOwned); }

    trelMaybeOwned(const trelMaybeOwned&) = delete;
    trelMaybeOwned& operator=(const trelMaybeOwned&) = delete;
    trelMaybeOwned(trelMaybeOwned&& other) noexcept : m_pObject(other.m_pObject), m_bOwned(other.m_bOwned)
    {
        other.m_pObject = nullptr;
        other.m_bOwned = false;
    }
    trelMaybeOwned& operator=(trelMaybeOwned&& other) noexcept
    {
        if (this != &other) {
            element_type* object = other.m_pObject;
            const bool owned = other.m_bOwned;
            other.m_pObject = nullptr;
            other.m_bOwned = false;
            Reset(object, owned);
        }
        return *this;
    }

    element_type* Get() const { return m_pObject; }
    bool IsOwned() const { return m_bOwned; }
    explicit operator bool() const { return m_pObject != nullptr; }
    template <typename U = T, typename = std::enable_if_t<!std::is_array_v<U>>>
    U* operator->() const
    {
        return m_pObject;
    }
    template <typename U = T, typename = std::enable_if_t<!std::is_array_v<U>>>
    U& operator*() const
    {
        return *m_pObject;
    }

    // Holds the object, owned or borrowed (null holds nothing, not owned).
    // The object held before is deleted when it was owned and is not the
    // one given; given the same object, the holder keeps it and takes the
    // new owned flag.
    void Reset(element_type* object = nullptr, bool owned = false)
    {
        element_type* previous = m_pObject;
        const bool previousOwned = m_bOwned;
        m_pObject = object;
        m_bOwned = owned && object;
        if (previous != object)
            Delete(previous, previousOwned);
    }
    void Own(std::unique_ptr<T> object) { Reset(object.release(), true); }
    void Borrow(element_type* object) { Reset(object, false); }
    // Lets go of the object without deleting it: the caller takes it over
    // (and owns it when the holder did).
    element_type* Release()
    {
        element_type* object = m_pObject;
        m_pObject = nullptr;
        m_bOwned = false;
        return object;
    }

private:
    static void Delete(element_type* object, bool owned)
    {
        if (owned)
            std::default_delete<T>()(object);
    }

    element_type* m_pObject = nullptr;
    bool m_bOwned = false;
};
