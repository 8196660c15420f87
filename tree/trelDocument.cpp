/*
 * Defines trelDocument's class record and its constructor, which copies the four strings; the
 * links, model flag and index keep their defaults.
 */
#include "tree/trelDocument.h"

const trelMfcClass trelDocument::s_class = {"trelDocument", 1, nullptr, nullptr};

trelDocument::trelDocument(trelStringView key, trelStringView name, trelStringView project, trelStringView revision)
    : m_strKey(key), m_strName(name), m_strProject(project), m_strRevision(revision)
{
}

trelDocument::~trelDocument() = default;

void trelDocument::Serialize(trelMfcArchive&) {}
