#pragma once
// A small XML document for the notifications: elements with attributes in
// the order set, serialised by the XML library with its own declaration
// (<?xml version="1.0" encoding="UTF-16"?>, a line end, the root element on
// one line, a line end). Characters that XML 1.0 cannot hold are dropped
// from names and values.
//
// Thread-safety: one thread at a time per document; documents are
// independent.
#include "platform/trelString.h"

#include <memory>

class trelXmlDocument {
public:
    // An element of the document; owned by it.
    struct Element;

    // A new empty document; null when the factory fails.
    static std::unique_ptr<trelXmlDocument> Create();
    // Makes Create fail (tests of the missing-library path).
    static void SetFactoryFailsForTest(bool fails);

    ~trelXmlDocument();
    trelXmlDocument(const trelXmlDocument&) = delete;
    trelXmlDocument& operator=(const trelXmlDocument&) = delete;

    // A new element appended to the parent, or made the root for a null
    // parent; null when the library refuses (or a root exists already).
    Element* AppendElement(Element* parent, trelStringView name);
    // Sets an attribute (after those set before); false when refused.
    bool SetAttribute(Element* element, trelStringView name, trelStringView value);
    // The whole document as text (UTF-16, no byte-order mark); empty when
    // the library cannot serialise it.
    trelString ToText() const;

private:
    trelXmlDocument() = default;
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
