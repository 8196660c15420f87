/*
 * A node of a report tree: a document, project, vault or configuration with its values, properties
 * and children. DescribeFields fixes the order in which the fields are stored. A configuration
 * node falls back to its parent for revision, owner and, when a process-wide switch allows,
 * property values. CopyFrom copies a whole subtree.
 */
#include "records/trelReportItem.h"

#include "records/trelRecordServices.h"

#include <atomic>

namespace {

// One switch shared by every item and thread; it starts on, so configurations inherit properties
// by default.
std::atomic<bool> s_bInheritProperties{true};

} // namespace

trelReportItem::trelReportItem(trelReportItem* parent, int32_t depth) : m_nDepth(depth), m_pParent(parent) {}

trelReportItem::~trelReportItem() = default;

void trelReportItem::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"name", m_strName);
    v.String(u"rev", m_strRevision);
    v.Int(u"type", m_nType);
    v.Int(u"qty", m_nQuantity);
    v.String(u"owner", m_strOwner);
    v.String(u"configs", m_strConfigs);
    v.String(u"project", m_strProject);
    v.String(u"activeconfig", m_strActiveConfig);
    v.Int(u"filetype", m_nFileType);
    v.Int(u"isstdlibrary", m_nIsStdLibrary);
    v.Embedded(u"properties", m_properties);
    // Children read are appended to those present.
    v.List(
        u"childsize", m_children, [this] { return std::make_unique<trelReportItem>(this, m_nDepth + 1); }, [] {});
}

void trelReportItem::SetInheritProperties(bool inherit)
{
    s_bInheritProperties = inherit;
}

bool trelReportItem::GetInheritProperties()
{
    return s_bInheritProperties;
}

void trelReportItem::SetName(trelStringView name)
{
    m_strName = trelString(name);
    // The file type is derived again on each rename through the record services, and is 0 while no
    // service is set.
    m_nFileType = trel_RecordDocType(name);
}

bool trelReportItem::SetOwner(trelStringView owner)
{
    // A project item refuses an owner and keeps the one it has.
    if (m_nType == kProject)
        return false;
    m_strOwner = trelString(owner);
    return true;
}

trelString trelReportItem::GetTypeName() const
{
    switch (m_nType) {
    case kDocument:
        return u"DOCUMENT";
    case kProject:
        return u"PROJECT";
    case kVault:
        return u"VAULT";
    case kConfiguration:
        return u"CONFIG";
    default:
        return u"UNKNOWN";
    }
}

trelString trelReportItem::GetRevision() const
{
    // A node's own revision wins. A configuration without one asks its parent, which may in turn
    // ask its own parent.
    if (!m_strRevision.empty())
        return m_strRevision;
    if (m_nType == kConfiguration && m_pParent)
        return m_pParent->GetRevision();
    return trelString();
}

trelString trelReportItem::GetOwner() const
{
    // A configuration with a parent always reports the parent's owner, even when its own owner is
    // set.
    if (m_nType == kConfiguration && m_pParent)
        return m_pParent->GetOwner();
    return m_strOwner;
}

trelString trelReportItem::GetPropertyValue(trelStringView label)
{
    if (trelPropertyEntry* entry = m_properties.Find(label))
        return entry->GetValue();
    // Example: a configuration without the label "Material", whose parent has it, returns the
    // parent's value while the switch is on and an empty text when it is off.
    if (s_bInheritProperties && m_nType == kConfiguration && m_pParent)
        return m_pParent->GetPropertyValue(label);
    return trelString();
}

trelReportItem* trelReportItem::AddChild()
{
    // Children added here have no parent and depth 0, so the parent fallbacks do not apply to
    // them.
    m_children.push_back(std::make_unique<trelReportItem>(nullptr, 0));
    return m_children.back().get();
}

trelReportItem* trelReportItem::GetChild(int index) const
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)].get();
}

trelReportItem* trelReportItem::GetNextChild()
{
    // Walks the children through a member cursor and returns null once the cursor is past the last
    // child.
    if (m_nChildCursor >= m_children.size())
        return nullptr;
    return m_children[m_nChildCursor++].get();
}

int trelReportItem::CopyFrom(trelReportItem& source, int32_t quantity)
{
    m_strName = source.m_strName;
    m_strRevision = source.m_strRevision;
    m_strProject = source.m_strProject;
    m_strActiveConfig = source.m_strActiveConfig;
    m_nType = source.m_nType;
    m_properties.CopyFrom(&source.m_properties);
    m_nFileType = source.m_nFileType;
    m_strConfigs = source.m_strConfigs;
    m_strOwner = source.m_strOwner;
    m_nIsStdLibrary = source.m_nIsStdLibrary;
    m_nQuantity = quantity;
    // By index over the count at the start: the source may be this item.
    const size_t count = source.m_children.size();
    for (size_t i = 0; i < count; ++i) {
        trelReportItem& child = *source.m_children[i];
        AddChild()->CopyFrom(child, child.m_nQuantity);
    }
    return static_cast<int>(count);
}
