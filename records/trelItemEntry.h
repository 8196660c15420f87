#pragma once
// One item of an item list: a document that a configuration references or
// that uses it, with the item's own configuration list.
//
// Message form: "Name", "Rev", "Desc", "Number", "Project", "Project Desc"
// (strings), "State", "IsLibraryDoc", "LinkType" (ints), then the
// configuration list's fields in place. Reading sets the fields as they
// come: it neither marks the entry changed nor learns the document type.
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>

class trelConfigInfo;

// Item states (summary of the item's configuration states).
inline constexpr int32_t TREL_ITEM_STATE_UNKNOWN = 0;
inline constexpr int32_t TREL_ITEM_STATE_IN_VAULT = 1;
inline constexpr int32_t TREL_ITEM_STATE_NOT_IN_VAULT = 2;
inline constexpr int32_t TREL_ITEM_STATE_OTHER = 3;
// Link types.
inline constexpr int32_t TREL_LINK_ITEM = 0;
inline constexpr int32_t TREL_LINK_ATTACHMENT = 1;

class trelItemEntry : public trelRecord, public trelQueryNode {
public:
    // The configuration list answers to this entry.
    explicit trelItemEntry(QueryInfo* parent = nullptr);
    // No parent; the configuration list has none either.
    trelItemEntry(trelStringView name, trelStringView revision, trelStringView description, trelStringView number,
                  trelStringView project, trelStringView projectDescription, int32_t isLibraryDoc);
    ~trelItemEntry() override;
    trelItemEntry(const trelItemEntry&) = delete;
    trelItemEntry& operator=(const trelItemEntry&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    trelString GetName() const { return m_strName; }
    trelString GetRev() const { return m_strRev; }
    trelString GetDesc() const { return m_strDesc; }
    trelString GetNumber() const { return m_strNumber; }
    trelString GetProject() const { return m_strProject; }
    trelString GetProjectDesc() const { return m_strProjectDesc; }

    // Marks changed and learns the document type from the name.
    bool SetName(trelStringView name);
    // Each marks changed.
    bool SetRev(trelStringView revision);
    bool SetDesc(trelStringView description);
    bool SetNumber(trelStringView number);
    bool SetProject(trelStringView project);
    bool SetProjectDesc(trelStringView projectDescription);
    bool SetIsLibraryDoc(int32_t isLibraryDoc);
    // Marks changed; the document type stays as it was.
    bool SetInfo(trelStringView name, trelStringView revision, trelStringView description, trelStringView number,
                 trelStringView project, trelStringView projectDescription, int32_t isLibraryDoc);

    trelConfigInfo* GetConfigInfo() const { return m_pConfigInfo.get(); }
    // The configuration list's total quantity, at least 1.
    int32_t GetTotalQuantity();

    int32_t GetDocType() const { return m_nDocType; }
    void SetDocType(int32_t docType) { m_nDocType = docType; }
    int32_t GetIsLibraryDoc() const { return m_nIsLibraryDoc; }
    int32_t GetLinkType() const { return m_nLinkType; }
    // Does not mark changed.
    void SetLinkType(int32_t linkType) { m_nLinkType = linkType; }
    // Returns the previous state.
    int32_t SetState(int32_t state);
    // The stored state when not 0; otherwise computed from the configuration
    // states (any 1 gives 1, else any 2 gives 2, else any 3 gives 3, else 0)
    // and stored.
    int32_t GetState();

    // The changed flag, or true (and kept) when the configuration list
    // reports a change.
    bool IsChanged();
    // Sets the flag; the configuration list's is not touched.
    void SetChanged(bool changed, bool cascade);

    // Asks the parent item list to remove the entry of this name. On success
    // this entry no longer exists. False without an item list as parent.
    bool RemoveFromParent();

protected:
    trelString AnswerQuery(const QueryParams& params) override;

private:
    trelString m_strName;
    trelString m_strRev;
    trelString m_strDesc;
    trelString m_strNumber;
    trelString m_strProject;
    trelString m_strProjectDesc;
    int32_t m_nIsLibraryDoc = 0;
    std::unique_ptr<trelConfigInfo> m_pConfigInfo;
    bool m_bChanged = false;
    int32_t m_nDocType = -1;
    int32_t m_nState = TREL_ITEM_STATE_UNKNOWN;
    int32_t m_nLinkType = TREL_LINK_ITEM;
};
