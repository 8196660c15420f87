/*
 * Implements the revision node: one visitor both writes and reads its message fields, the item
 * walks go down through the configuration list, and the file-data calls are passed on to both
 * embedded lists.
 */
#include "records/trelDocRevInfo2.h"

#include "records/trelItemInfo.h"

trelDocRevInfo2::trelDocRevInfo2(QueryInfo* parent)
    : trelQueryNode(trelQueryRules::DocRevInfo2, parent), m_properties(this), m_configurations(this)
{
}

trelDocRevInfo2::~trelDocRevInfo2() = default;

void trelDocRevInfo2::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Rev", m_strRev);
    v.Bool(u"Obsolete", m_bObsolete);
    v.Bool(u"Loaded", m_bLoaded);
    v.Int(u"Access", m_nAccess);
    // Only 1, 2 and 4 are taken from a message; anything else means none.
    if (dynamic_cast<trelStoreReader*>(&v) && m_nAccess != 1 && m_nAccess != 2 && m_nAccess != 4)
        m_nAccess = kAccessNone;
    v.Embedded(u"Properties", m_properties);
    v.Embedded(u"Configurations", m_configurations);
}

bool trelDocRevInfo2::SetRev(trelStringView revision)
{
    m_strRev.assign(revision);
    return true;
}

void trelDocRevInfo2::ForEachItem(const std::function<void(trelItemEntry*, void*)>& callback, int32_t kind,
                                  void* context)
{
    m_configurations.ForEachItem(callback, kind, context);
}

void trelDocRevInfo2::ForEachItemConfig(const std::function<void(trelConfigEntry*, void*)>& callback, int32_t kind,
                                        void* context)
{
    // Each level's cursor is rewound and run to its end, so any walk already in progress over
    // these lists loses its place.
    m_configurations.ResetCursor();
    while (trelConfigEntry* entry = m_configurations.GetNext()) {
        // False asks for the list without creating it, so a configuration lacking items of this
        // kind is skipped.
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (!items)
            continue;
        items->ResetCursor();
        while (trelItemEntry* item = items->GetNext()) {
            trelConfigInfo* itemConfigs = item->GetConfigInfo();
            if (!itemConfigs)
                continue;
            itemConfigs->ResetCursor();
            while (trelConfigEntry* itemConfig = itemConfigs->GetNext())
                callback(itemConfig, context);
        }
    }
}

bool trelDocRevInfo2::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    m_properties.EnableFileData(enable);
    m_configurations.EnableFileData(enable);
    return true;
}

bool trelDocRevInfo2::LoadFileData()
{
    return false;
}

bool trelDocRevInfo2::SaveFileData(trelChangedFileData* changed)
{
    if (!changed)
        return false;
    // The property list's result is not checked; only the configuration list decides what is
    // returned.
    m_properties.SaveFileData(changed);
    // False when a table of the revision could not be read.
    return m_configurations.SaveFileData(changed);
}

trelString trelDocRevInfo2::AnswerQuery(const QueryParams&)
{
    // The query parameters are not consulted; the revision label is always the answer.
    return m_strRev;
}
