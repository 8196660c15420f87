#pragma once
// One row of a pending-reference queue: a reference from a document revision
// (and one of its configurations) to a document that is not in the vault yet
// (or to a configuration of it that the vault does not hold yet).
#include "platform/trelString.h"

#include <cstdint>

class trelRefQueueEntry {
public:
    trelRefQueueEntry() = default;
    // As Set; a refused entry stays empty.
    trelRefQueueEntry(trelStringView document, trelStringView revision, trelStringView configuration,
                      trelStringView referencedDocument, trelStringView referencedConfiguration, int32_t number);

    // Stores the six values and empties the extra text. Refused (false,
    // nothing changed) when the referenced document is the document itself,
    // in any letter case: a document never waits for itself.
    bool Set(trelStringView document, trelStringView revision, trelStringView configuration,
             trelStringView referencedDocument, trelStringView referencedConfiguration, int32_t number);

    // Document, revision and referenced document are all given. IsValid is
    // the same rule under the name the queue's other callers use.
    bool IsComplete() const;
    bool IsValid() const { return IsComplete(); }
    // The document pool holds the document with this revision / the
    // referenced document in any revision; false without an object manager.
    bool DocumentExists() const;
    bool ReferencedDocumentExists() const;

    // Whether this entry matches the key. Fields are compared in order,
    // without regard to case: the document when exact or the key names one;
    // the revision when exact or the key names one; the referencing
    // configuration when exact, when the key names one or when the key names
    // a document (so such a key with no configuration matches only entries
    // without one); the referenced document and configuration when exact or
    // the key names them. The number and the extra text never take part.
    bool Matches(const trelRefQueueEntry& key, bool exact) const;

    const trelString& GetDocument() const { return m_strDocument; }
    const trelString& GetRevision() const { return m_strRevision; }
    const trelString& GetConfiguration() const { return m_strConfiguration; }
    const trelString& GetReferencedDocument() const { return m_strReferencedDocument; }
    const trelString& GetReferencedConfiguration() const { return m_strReferencedConfiguration; }
    int32_t GetNumber() const { return m_nNumber; }
    const trelString& GetExtra() const { return m_strExtra; }
    void SetExtra(trelStringView extra) { m_strExtra.assign(extra); }

private:
    trelString m_strDocument;
    trelString m_strRevision;
    trelString m_strConfiguration;
    trelString m_strReferencedDocument;
    trelString m_strReferencedConfiguration;
    int32_t m_nNumber = 0;
    trelString m_strExtra;
};
