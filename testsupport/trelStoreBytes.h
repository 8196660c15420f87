#pragma once
// Records to and from the message store's bytes, for the record tests: a
// reading store over given bytes, and the bytes an object writes.
#include "foundation/XMLObj.h"
#include "foundation/XMLStore.h"

#include <gtest/gtest.h>

#include <string>

// A store that reads the given bytes, as a message received.
struct ReaderOf : XMLStore {
    explicit ReaderOf(const std::string& bytes) : XMLStore(MODE_READ) { SetContent(bytes); }
};

// The bytes the object writes into a fresh store; a refused write fails the
// calling test.
inline std::string Written(XMLObj& object)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(object.Write(out));
    return out.GetContent();
}
