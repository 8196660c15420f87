#pragma once
// What a client learns about one document in one reply: its history table
// (date, user, action, note), its revision labels, one record of tables per
// revision (trelDocRevInfo, by label without regard to case) and the
// descriptions of the projects its tables name (by lower-cased project).
//
// Archive order: the per-revision map (count, then each label and its
// record as a persistent object of class "trelDocRevInfo"), the history
// table's object form, the revision list (count and labels), the project
// descriptions (count, then each project and description). The document
// name, the revision cursor and the selected revision are not sent.
//
// Loading accepts only new trelDocRevInfo objects (or null) in the map; a
// label read twice keeps the later record and deletes the earlier one.
#include "foundation/trelFileData.h"
#include "platform/trelMfcArchive.h"
#include "records/trelDocRevInfo.h"
#include "records/trelMapStringToOb.h"

#include <map>
#include <memory>

class trelDocumentInfo : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelDocumentInfo() = default;
    ~trelDocumentInfo() override;
    trelDocumentInfo(const trelDocumentInfo&) = delete;
    trelDocumentInfo& operator=(const trelDocumentInfo&) = delete;

    void Serialize(trelMfcArchive& ar) override;

    const trelString& GetName() const { return m_strName; }
    void SetName(trelStringView name) { m_strName = trelString(name); }
    const trelString& GetSelectedRevision() const { return m_strSelectedRevision; }
    void SetSelectedRevision(trelStringView label) { m_strSelectedRevision = trelString(label); }

    trelFileData& GetHistoryTable() { return m_history; }
    trelStringArray& GetRevisionList() { return m_arrRevisions; }

    // The label's record (owned), replacing one held for it.
    trelDocRevInfo* SetRevisionRecord(trelStringView label, std::unique_ptr<trelDocRevInfo> record);
    // The record of the label; for an empty label the selected revision's,
    // or the last listed revision's when none is selected; null when there
    // is none.
    trelDocRevInfo* GetRevisionRecord(trelStringView label) const;
    int GetRevisionRecordCount() const { return m_revisionRecords.GetCount(); }

    void SetProjectDescription(trelStringView project, trelStringView description);
    // The description of the project (any letter case); empty when unknown.
    trelString GetProjectDescription(trelStringView project) const;

    void ResetRevisionCursor() { m_nRevisionCursor = 0; }
    // The next label of the revision list; false at the end.
    bool GetNextRevision(trelString& label);
    void ResetHistory() { m_history.ResetRowCursor(); }
    // The next history row's cells; false at the end.
    bool GetNextHistory(trelString& date, trelString& user, trelString& action, trelString& note);

    // One row of a revision's references or where-used list (the external
    // ones alike), with the description of the project it names. A
    // where-used row has no count.
    struct ItemRow {
        trelString document;
        trelString revision;
        trelString count;
        trelString description;
        trelString number;
        trelString project;
        trelString projectDescription;
    };

    // Walks of one revision record's tables, the revision chosen as by
    // GetRevisionRecord. Each next copies the current row's cells (a cell
    // the row lacks reads as empty) and advances; false at the end or when
    // the revision has no record. A reset of such a revision does nothing.
    void ResetProperties(trelStringView revision);
    bool GetNextProperty(trelStringView revision, trelString& name, trelString& value);
    void ResetReferences(trelStringView revision);
    bool GetNextReference(trelStringView revision, ItemRow& row);
    void ResetExtReferences(trelStringView revision);
    bool GetNextExtReference(trelStringView revision, ItemRow& row);
    void ResetWhereUsed(trelStringView revision);
    bool GetNextWhereUsed(trelStringView revision, ItemRow& row);
    void ResetExtWhereUsed(trelStringView revision);
    bool GetNextExtWhereUsed(trelStringView revision, ItemRow& row);
    void ResetConfigs(trelStringView revision);
    bool GetNextConfig(trelStringView revision, trelString& name, trelString& alternateName, trelString& description);

    // Single values of one revision record by their key (a property or
    // configuration name, a document name; the first row that matches
    // without regard to case): false, and the outputs untouched, when the
    // revision has no record or the key is missing.
    bool GetProperty(trelStringView revision, trelStringView name, trelString& value) const;
    bool GetConfig(trelStringView revision, trelStringView name, trelString& alternateName,
                   trelString& description) const;
    bool GetReference(trelStringView revision, trelStringView document, ItemRow& row) const;
    bool GetExtReference(trelStringView revision, trelStringView document, ItemRow& row) const;
    bool GetWhereUsed(trelStringView revision, trelStringView document, ItemRow& row) const;
    bool GetExtWhereUsed(trelStringView revision, trelStringView document, ItemRow& row) const;

private:
    enum class RevisionTable { Properties, References, ExtReferences, WhereUsed, ExtWhereUsed, Configs };

    void DeleteRevisionRecords();
    // The table of the chosen revision's record; null without a record.
    trelFileData* GetRevisionTable(trelStringView revision, RevisionTable which) const;
    void ResetRevisionRows(trelStringView revision, RevisionTable which);
    // The next row of the chosen revision's table, at least columns cells.
    bool GetNextRevisionRow(trelStringView revision, RevisionTable which, size_t columns, trelStringArray& cells);
    // The row of the key in column 0, at least columns cells.
    bool FindRevisionRow(trelStringView revision, RevisionTable which, trelStringView key, size_t columns,
                         trelStringArray& cells) const;
    // An item row from a reference row (six cells) or a where-used row
    // (five cells).
    ItemRow ToItemRow(RevisionTable which, const trelStringArray& cells) const;
    bool GetNextItem(trelStringView revision, RevisionTable which, ItemRow& row);
    bool FindItem(trelStringView revision, RevisionTable which, trelStringView document, ItemRow& row) const;

    trelString m_strName;
    int32_t m_nRevisionCursor = 0;
    trelFileData m_history;
    trelStringArray m_arrRevisions;
    trelMapStringToOb m_revisionRecords; // values owned, trelDocRevInfo
    trelString m_strSelectedRevision;
    std::map<trelString, trelString> m_projectDescriptions; // lower-cased project
};
