#pragma once
// A whole document: its revisions (oldest first), its history, its name,
// project and owner. It answers the document-information request (code 60),
// and the server uses it as a lazily loaded view of a document's revisions,
// configurations and references: built with file data enabled, it reads the
// document's revisions table the first time a revision is looked at, and
// each revision's lists load from their own tables when first looked at.
//
// Message form: the error record, "Count" and every revision's fields, the
// history list's fields, then "Doc", "Project", "Owner" (strings). A store
// failure while writing or reading becomes error 40 (empty message) and a
// false result.
//
// It answers the document name and project (level 1) in every mode but 0,
// and never passes a key up.
#include "records/FileDataInterface.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelHistoryInfo.h"
#include "records/trelQueryNode.h"
#include "records/trelResponseInfo.h"

#include <functional>
#include <memory>
#include <vector>

class trelItemEntry;

class trelDocumentInfo2 : public trelResponseInfo, public trelQueryNode, public FileDataInterface {
public:
    explicit trelDocumentInfo2(QueryInfo* parent = nullptr);
    ~trelDocumentInfo2() override;
    trelDocumentInfo2(const trelDocumentInfo2&) = delete;
    trelDocumentInfo2& operator=(const trelDocumentInfo2&) = delete;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    // These load on demand first.
    // The cursor goes before the first revision.
    void ResetCursor();
    // The revision after the current one (the first from before the first);
    // null at the end.
    trelDocRevInfo2* GetNext();
    // The first revision with that label (without regard to case) becomes
    // current; false when there is none.
    bool SetCursor(trelStringView label);
    // The first revision with that label; the empty label gives the latest
    // (the last). Null when there is none.
    trelDocRevInfo2* GetRevInfo(trelStringView label);
    // The last revision's label, empty without revisions.
    trelString GetLatestRev();

    // The revision before the current one, which becomes current; null when
    // the cursor is before or on the first revision. Does not load.
    trelDocRevInfo2* GetPrev();
    // A new revision (answering to this document) with the label when one is
    // given, appended at the end. Does not load.
    trelDocRevInfo2* AddRevInfo(trelStringView label = trelStringView());
    // Deletes every revision.
    void ClearRevisions();
    trelHistoryInfo* GetHistoryInfo() { return &m_history; }

    trelString GetDoc() const { return m_strDoc; }
    trelString GetProject() const { return m_strProject; }
    trelString GetOwner() const { return m_strOwner; }
    bool SetDoc(trelStringView document);
    bool SetProject(trelStringView project);
    bool SetOwner(trelStringView owner);
    // Handed to every revision that loading creates.
    void SetPreload(bool preload) { m_bPreload = preload; }

    // Every revision's configuration list's ForEachItem.
    void ForEachItem(const std::function<void(trelItemEntry* item, void* context)>& callback, int32_t kind,
                     void* context);
    // True as soon as one revision has an item of the kind.
    bool HasItems(int32_t kind);

    // Sets its own flag and the history list's; true.
    bool EnableFileData(bool enable) override;
    // Reads the revisions table; without one it stays unloaded and the next
    // access tries again (false).
    bool LoadFileData() override;
    // Every revision's save step; true (false without a set, or when a
    // revision's table could not be read).
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsFileDataEnabled() const { return m_bFileDataEnabled; }
    bool IsLoaded() const { return m_bLoaded; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override;
    trelString AnswerQuery(const QueryParams& params) override;

private:
    static constexpr ptrdiff_t kBeforeFirst = -1;

    std::vector<std::unique_ptr<trelDocRevInfo2>> m_arrRevisions;
    ptrdiff_t m_nCursor = kBeforeFirst;
    trelHistoryInfo m_history;
    bool m_bFileDataEnabled = false;
    bool m_bLoaded = false;
    bool m_bPreload = false;
    trelString m_strDoc;
    trelString m_strProject;
    trelString m_strOwner;
};
