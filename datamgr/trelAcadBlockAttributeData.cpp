/*
 * Reads and writes a title block (its name and attribute names) and a block list through an
 * XMLStore, and keeps the list free of block names that are equal without regard to case. Each
 * Write or Read first checks that the store is in the matching mode, and otherwise answers false
 * and touches nothing.
 */
#include "datamgr/trelAcadBlockAttributeData.h"

#include "foundation/XMLStore.h"
#include "platform/trelCaseFold.h"

bool trelAcadBlockAttributeData::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteString(u"OneBlockName", m_strBlockName);
    store.WriteStringArray(u"AllAttributesForBlock", m_arrAttributeNames);
    return true;
}

bool trelAcadBlockAttributeData::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    m_strBlockName = store.ReadString(u"OneBlockName");
    store.ReadStringArray(u"AllAttributesForBlock", m_arrAttributeNames);
    return true;
}

// A linear scan with trel_EqualsNoCase: with "TB" held, "tb" is refused, and the moved-in
// unique_ptr deletes it on return.
bool trelAcadAttributeArray::Add(std::unique_ptr<trelAcadBlockAttributeData> block)
{
    if (!block)
        return false;
    for (const auto& held : m_arrBlocks)
        if (trel_EqualsNoCase(held->m_strBlockName, block->m_strBlockName))
            return false;
    m_arrBlocks.push_back(std::move(block));
    return true;
}

bool trelAcadAttributeArray::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"Array Size", static_cast<int32_t>(m_arrBlocks.size()));
    bool written = true;
    for (const auto& block : m_arrBlocks) {
        XMLStore::NestingGuard nest(store);
        // The call comes before && so every block is still written after one fails, and the result
        // is false if any block failed.
        written = block->Write(store) && written;
    }
    return written;
}

bool trelAcadAttributeArray::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    m_arrBlocks.clear();
    int32_t count = store.ReadInt(u"Array Size");
    store.CheckCount(count, 12, u"trelAcadAttributeArray");
    for (int32_t i = 0; i < count; ++i) {
        auto block = std::make_unique<trelAcadBlockAttributeData>();
        XMLStore::NestingGuard nest(store);
        // A block that fails to read, or whose name is already held, is dropped. GetSize can then
        // end below the count read, and Read still answers true.
        if (block->Read(store))
            Add(std::move(block));
    }
    return true;
}
