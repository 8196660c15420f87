#pragma once
// One configuration: name, alternate name, description, quantity and state,
// its six item lists and its configuration-level properties.
//
// Message form: "Name", "Alt", "Desc" (strings), "Quantity", "State" (ints),
// then "Ref", "ExtRef", "WhereUsed", "ExtWhereUsed", "Attachments",
// "AttachmentWhereUsed" (item lists) and "Properties" (property list), each
// as a presence flag and the list's fields. Reading replaces each list whose
// flag is 1 by the one read and keeps a list whose flag is 0. Writing does
// not load absent lists first.
//
// Built on the server (file data enabled) each list loads from the
// revision's tables the first time it is asked for, once:
//   references             references table, rows of link type 0
//   external references    external references table, rows of link type 0
//   where-used             where-used table, every row
//   external where-used    external where-used table, rows of link type 0
//   attachments            where-used table, rows of link type 1
//   attachment where-used  references table, rows of link type 1
// always the rows whose parent configuration is this entry's name. A missing
// table leaves the list absent; so does one that is there but cannot be
// read, which the entry remembers (HasReadFault), so that its rows are never
// written over by a list that could not hold them. The property list loads
// the property table's rows of this configuration (an empty list when there
// is no table).
#include "records/FileDataInterface.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>

class trelItemInfo;
class trelPropertyInfo;
class QueryInfo;

// The key of a revision's table files, asked of the query chain: the
// document (1, 0, 1), the revision (2, 1, 1) and the project (1, 2, 1).
struct __DocRevProject {
    explicit __DocRevProject(QueryInfo& chain);
    virtual ~__DocRevProject() = default;

    trelString m_strDocument;
    trelString m_strRevision;
    trelString m_strProject;
};

// Configuration states.
inline constexpr int32_t TREL_CONFIG_STATE_UNKNOWN = 0;
inline constexpr int32_t TREL_CONFIG_STATE_IN_VAULT = 1;
inline constexpr int32_t TREL_CONFIG_STATE_NOT_IN_VAULT = 2;

class trelConfigEntry : public trelRecord, public trelQueryNode, public FileDataInterface {
public:
    // The six lists, in message order.
    enum List { kRef, kExtRef, kWhereUsed, kExtWhereUsed, kAttachments, kAttachmentWhereUsed, kListCount };

    explicit trelConfigEntry(QueryInfo* parent = nullptr);
    ~trelConfigEntry() override;
    trelConfigEntry(const trelConfigEntry&) = delete;
    trelConfigEntry& operator=(const trelConfigEntry&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    trelString GetName() const { return m_strName; }
    trelString GetAlt() const { return m_strAlt; }
    trelString GetDesc() const { return m_strDesc; }
    bool SetName(trelStringView name);
    bool SetAlt(trelStringView alt);
    bool SetDesc(trelStringView description);
    int32_t GetQuantity() const { return m_nQuantity; }
    bool SetQuantity(int32_t quantity);
    int32_t GetState() const { return m_nState; }
    // Returns the previous state.
    int32_t SetState(int32_t state);
    bool SetInfo(trelStringView name, trelStringView alt, trelStringView description, int32_t quantity, int32_t state);

    // The list (loaded on demand); with create, an absent list is made
    // (answering to this entry). Without create an absent list is null.
    trelItemInfo* GetRef(bool create);
    trelItemInfo* GetExtRef(bool create);
    trelItemInfo* GetWhereUsed(bool create);
    trelItemInfo* GetExtWhereUsed(bool create);
    trelItemInfo* GetAttachments(bool create);
    trelItemInfo* GetAttachmentWhereUsed(bool create);
    // Kind 1 references, 2 where-used, 3 external references, 4 external
    // where-used; any other kind gives null.
    trelItemInfo* GetItemInfo(int32_t kind, bool create);
    trelPropertyInfo* GetProperties(bool create);

    // The loaders of the where-used and external where-used lists; with
    // force they load again, also when loaded already or when file data is
    // disabled.
    void LoadWhereUsed(bool force);
    void LoadExtWhereUsed(bool force);

    // Marks the six item lists loaded (the property list keeps loading on
    // demand).
    void MarkAllLoaded();

    bool EnableFileData(bool enable) override;
    bool LoadFileData() override;
    // Writes nothing; false.
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsFileDataEnabled() const { return m_bFileDataEnabled; }
    bool IsListLoaded(List which) const { return m_bListLoaded[which]; }
    // Whether a list's table was there but could not be read.
    bool HasReadFault() const { return m_bReadFault; }

protected:
    trelString AnswerQuery(const QueryParams& params) override;

private:
    trelItemInfo* GetList(List which, bool create);
    void LoadList(List which, bool force = false);
    void LoadProperties();

    trelString m_strName;
    trelString m_strAlt;
    trelString m_strDesc;
    int32_t m_nQuantity = 0;
    int32_t m_nState = TREL_CONFIG_STATE_IN_VAULT;
    std::unique_ptr<trelItemInfo> m_pLists[kListCount];
    std::unique_ptr<trelPropertyInfo> m_pProperties;
    bool m_bPropertiesLoaded = false;
    bool m_bFileDataEnabled = false;
    bool m_bListLoaded[kListCount] = {};
    bool m_bReadFault = false;
};
