#include "foundation/trelChangedFileData.h"

#include "foundation/trelFileData.h"

trelChangedFileData::trelChangedFileData(bool ownsFileData) : m_bOwnsFileData(ownsFileData) {}

trelChangedFileData::~trelChangedFileData()
{
    for (trelFileData* fileData : m_arrFileData)
        if (m_bOwnsFileData || m_setOwned.count(fileData))
            delete fileData;
}

bool trelChangedFileData::SetOwnsFileData(bool ownsFileData)
{
    m_bOwnsFileData = ownsFileData;
    return true;
}

bool trelChangedFileData::AddFileData(trelFileData* fileData)
{
    if (!fileData)
        return false;
    if (m_setFileData.count(fileData))
        return true;
    m_arrFileData.push_back(fileData);
    try {
        m_setFileData.insert(fileData);
    } catch (...) {
        m_arrFileData.pop_back();
        throw;
    }
    return true;
}

bool trelChangedFileData::AddOwnedFileData(trelFileData* fileData)
{
    if (!fileData)
        return false;
    m_setOwned.insert(fileData);
    try {
        return AddFileData(fileData);
    } catch (...) {
        m_setOwned.erase(fileData);
        throw;
    }
}

trelFileData* trelChangedFileData::GetNextFileData()
{
    if (m_nCursor >= m_arrFileData.size())
        return nullptr;
    return m_arrFileData[m_nCursor++];
}
