/*
 * Keeps trelFileData pointers in the order added, with a set to catch duplicates, each one held
 * through trelMaybeOwned either owned or not. GetNextFileData walks the list with a cursor. At
 * destruction, when m_bOwnsFileData is set, each entry is reset to itself with the owned flag true
 * before being reset to empty, whatever flag it was added with.
 */
#include "foundation/trelChangedFileData.h"

#include "foundation/trelFileData.h"

#include <algorithm>

trelChangedFileData::trelChangedFileData(bool ownsFileData) : m_bOwnsFileData(ownsFileData) {}

trelChangedFileData::~trelChangedFileData()
{
    // In the order added: a table deletes its backup as it goes.
    for (trelMaybeOwned<trelFileData>& fileData : m_arrFileData) {
        if (m_bOwnsFileData)
            fileData.Reset(fileData.Get(), true);
        fileData.Reset();
    }
}

bool trelChangedFileData::SetOwnsFileData(bool ownsFileData)
{
    m_bOwnsFileData = ownsFileData;
    return true;
}

bool trelChangedFileData::Add(trelFileData* fileData, bool owned)
{
    if (!fileData)
        return false;
    // A duplicate is never stored twice: an owned add switches the held entry to owned, and an
    // unowned add leaves its flag as it is.
    if (m_setFileData.count(fileData)) {
        if (owned) {
            auto held = std::find_if(m_arrFileData.begin(), m_arrFileData.end(),
                                     [&](const trelMaybeOwned<trelFileData>& e) { return e.Get() == fileData; });
            held->Reset(fileData, true);
        }
        return true;
    }
    m_arrFileData.emplace_back(fileData, owned);
    // If the set insert throws, the new entry is released and removed, so the vector and set stay
    // in step and the caller keeps the pointer.
    try {
        m_setFileData.insert(fileData);
    } catch (...) {
        (void)m_arrFileData.back().Release(); // not held: the caller's still
        m_arrFileData.pop_back();
        throw;
    }
    return true;
}

bool trelChangedFileData::AddFileData(trelFileData* fileData)
{
    return Add(fileData, false);
}

bool trelChangedFileData::AddOwnedFileData(trelFileData* fileData)
{
    return Add(fileData, true);
}

trelFileData* trelChangedFileData::GetNextFileData()
{
    // The cursor only moves forward; past the end every call returns null.
    if (m_nCursor >= m_arrFileData.size())
        return nullptr;
    return m_arrFileData[m_nCursor++].Get();
}
