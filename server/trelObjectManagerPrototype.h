#pragma once
// The base of the object manager: nothing but a virtual destructor.
class trelObjectManagerPrototype {
public:
    trelObjectManagerPrototype() = default;
    virtual ~trelObjectManagerPrototype() = default;
    trelObjectManagerPrototype(const trelObjectManagerPrototype&) = delete;
    trelObjectManagerPrototype& operator=(const trelObjectManagerPrototype&) = delete;
};
