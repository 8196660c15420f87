#pragma once
// One node of a report tree: a vault, project, document or configuration
// with its revision, owner, configurations, properties and children.
//
// Message form of a node: "name", "rev" (strings), "type", "qty" (ints),
// "owner", "configs", "project", "activeconfig" (strings), "filetype",
// "isstdlibrary" (ints), the properties (their own fields), "childsize" n
// and the n children in this same form, depth first, with no presence flag.
// Reading appends the children read to those already present; each child
// read knows this node as its parent and lies one level deeper. Parent and
// depth stay in memory.
//
// Configuration items (type 4) under a document take what they lack from
// their parent: the revision, the owner and, while the process-wide
// inheritance switch is on (the default), property values.
#include "records/trelPropertyInfo.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelReportItem : public trelRecord {
public:
    enum Type : int32_t { kDocument = 1, kProject = 2, kVault = 3, kConfiguration = 4 };

    trelReportItem(trelReportItem* parent, int32_t depth);
    ~trelReportItem() override;
    trelReportItem(const trelReportItem&) = delete;
    trelReportItem& operator=(const trelReportItem&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // Whether configuration items take property values from their parent.
    static void SetInheritProperties(bool inherit);
    static bool GetInheritProperties();

    // Also sets the file type to the name's document type.
    void SetName(trelStringView name);
    void SetRevision(trelStringView revision) { m_strRevision = trelString(revision); }
    void SetProject(trelStringView project) { m_strProject = trelString(project); }
    void SetActiveConfig(trelStringView config) { m_strActiveConfig = trelString(config); }
    void SetConfigs(trelStringView configs) { m_strConfigs = trelString(configs); }
    void SetQuantity(int32_t quantity) { m_nQuantity = quantity; }
    void SetType(int32_t type) { m_nType = type; }
    void SetIsStdLibrary(int32_t flag) { m_nIsStdLibrary = flag; }
    void SetFileType(int32_t fileType) { m_nFileType = fileType; }
    // False (owner kept) for a project item; else sets the owner.
    bool SetOwner(trelStringView owner);

    const trelString& GetName() const { return m_strName; }
    const trelString& GetProject() const { return m_strProject; }
    const trelString& GetActiveConfig() const { return m_strActiveConfig; }
    const trelString& GetConfigs() const { return m_strConfigs; }
    trelReportItem* GetParent() const { return m_pParent; }
    int32_t GetDepth() const { return m_nDepth; }
    int32_t GetQuantity() const { return m_nQuantity; }
    int32_t GetType() const { return m_nType; }
    int32_t GetFileType() const { return m_nFileType; }
    int32_t GetIsStdLibrary() const { return m_nIsStdLibrary; }
    // "DOCUMENT", "PROJECT", "VAULT", "CONFIG"; "UNKNOWN" for other types.
    trelString GetTypeName() const;
    // The own revision; for a configuration item without one, its parent's.
    trelString GetRevision() const;
    // For a configuration item with a parent, the parent's owner.
    trelString GetOwner() const;
    // The own property value of that label; else (inheritance on, a
    // configuration item with a parent) the parent's; else empty.
    trelString GetPropertyValue(trelStringView label);
    trelPropertyInfo& GetProperties() { return m_properties; }

    // A new empty child (no parent, depth 0) at the end.
    trelReportItem* AddChild();
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    // Null for an index outside 0 .. count - 1.
    trelReportItem* GetChild(int index) const;
    void ResetChildCursor() { m_nChildCursor = 0; }
    // The child at the cursor, advancing; null at the end.
    trelReportItem* GetNextChild();

    // Copies the source's values (not its parent or depth), sets the
    // quantity, and appends a copy of each of its children with their own
    // quantities. Returns the source's child count.
    int CopyFrom(trelReportItem& source, int32_t quantity);

private:
    trelString m_strName;
    trelString m_strRevision;
    trelString m_strProject;
    trelString m_strActiveConfig;
    int32_t m_nType = 0;
    trelPropertyInfo m_properties;
    int32_t m_nDepth;
    int32_t m_nQuantity = 0;
    int32_t m_nFileType = -1;
    trelString m_strConfigs;
    trelString m_strOwner;
    int32_t m_nIsStdLibrary = 0;
    trelReportItem* m_pParent;
    std::vector<std::unique_ptr<trelReportItem>> m_children;
    size_t m_nChildCursor = 0;
};
