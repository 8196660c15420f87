/*
 * Holds one pending-reference row: six values and an extra text. Set refuses a document that
 * references itself and otherwise overwrites every value. The existence checks ask the
 * process-wide object manager. Matches compares against a key whose empty fields act as wildcards
 * unless exact is asked.
 */
#include "records/trelRefQueueEntry.h"

#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"

trelRefQueueEntry::trelRefQueueEntry(trelStringView document, trelStringView revision, trelStringView configuration,
                                     trelStringView referencedDocument, trelStringView referencedConfiguration,
                                     int32_t number)
{
    // The result of Set is dropped, so a refused row keeps its default-constructed empty values.
    Set(document, revision, configuration, referencedDocument, referencedConfiguration, number);
}

bool trelRefQueueEntry::Set(trelStringView document, trelStringView revision, trelStringView configuration,
                            trelStringView referencedDocument, trelStringView referencedConfiguration, int32_t number)
{
    // Checked before any assignment, so a refused Set leaves every value, the extra text included,
    // as it was.
    if (trel_EqualsNoCase(referencedDocument, document))
        return false;
    m_strDocument.assign(document);
    m_strRevision.assign(revision);
    m_strConfiguration.assign(configuration);
    m_strReferencedDocument.assign(referencedDocument);
    m_strReferencedConfiguration.assign(referencedConfiguration);
    m_nNumber = number;
    // Cleared so the extra text from the row's earlier values does not carry over to the new ones.
    m_strExtra.clear();
    return true;
}

bool trelRefQueueEntry::IsComplete() const
{
    return !m_strDocument.empty() && !m_strRevision.empty() && !m_strReferencedDocument.empty();
}

bool trelRefQueueEntry::DocumentExists() const
{
    trelObjectManager* objectManager = trel_GetObjectManager();
    return objectManager && objectManager->dpExists(m_strDocument, m_strRevision);
}

bool trelRefQueueEntry::ReferencedDocumentExists() const
{
    trelObjectManager* objectManager = trel_GetObjectManager();
    // project is only an out-parameter for the call. Only whether the pool finds the document
    // counts, and no revision is checked.
    trelString project;
    return objectManager && objectManager->dpGetProject(m_strReferencedDocument, project);
}

bool trelRefQueueEntry::Matches(const trelRefQueueEntry& key, bool exact) const
{
    auto differs = [](const trelString& a, const trelString& b) { return !trel_EqualsNoCase(a, b); };
    // Example, non-exact key ("A.ASM", "", "", "", ""): the document is compared and matches
    // "a.asm", and the revision is skipped. The configuration is compared because the key names a
    // document, so an entry with "Big" fails against "" while one with "" passes.
    if ((exact || !key.m_strDocument.empty()) && differs(m_strDocument, key.m_strDocument))
        return false;
    if ((exact || !key.m_strRevision.empty()) && differs(m_strRevision, key.m_strRevision))
        return false;
    if ((exact || !key.m_strConfiguration.empty() || !key.m_strDocument.empty()) &&
        differs(m_strConfiguration, key.m_strConfiguration))
        return false;
    if ((exact || !key.m_strReferencedDocument.empty()) &&
        differs(m_strReferencedDocument, key.m_strReferencedDocument))
        return false;
    if ((exact || !key.m_strReferencedConfiguration.empty()) &&
        differs(m_strReferencedConfiguration, key.m_strReferencedConfiguration))
        return false;
    return true;
}
