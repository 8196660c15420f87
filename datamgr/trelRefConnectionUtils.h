#pragma once
// The walk behind the tier-by-tier reference requests: from one root
// document, depth first over the reference tables of each revision, every
// document reached is emitted once into a trelTierReferences record with its
// tier (links away from the root), revision, owner, project description, the
// user's access and its modified time.
//
// Two walks differ only in the revision each row names:
// CollectReferencesWithLatest names every document's latest revision (empty
// for a document outside the vault); CollectReferencesAsUsed keeps the
// revision the link records while the pool holds it, else the latest.
//
// Links of a document, each a source view (rows as a client sees them) and
// its de-duplicated item table (library flag in column 6, link type in
// column 7): ordinary links (a CAD document's references, a non-CAD
// document's where-used), external links, attachments (the where-used rows
// of link type 1 of a CAD document, with the attachments switch) and
// drawings (with the drawings switch, for documents that are not
// drawings). A non-CAD document has links only with the attachments switch.
// Later pushes come out first: below each document its drawings, then its
// attachments, external links and ordinary links.
//
// Each document is expanded and emitted once (a folded-name set), except an
// external link to an assembly, which may be emitted more than once and is
// never expanded. Names are compared through the case fold, never the
// collator.
//
// The caller holds the server lock for reading for the whole walk; the walk
// changes nothing but the record it fills (owned by the caller).
//
// Thread-safety: one thread at a time; build it on the stack for one walk.
#include "platform/trelCaseFold.h"
#include "platform/trelString.h"

#include <deque>
#include <memory>
#include <unordered_set>

class trelDataManager;
class trelFileData;
class trelObjectManager;
class trelTierReferences;

class trelRefConnectionUtils {
public:
    trelRefConnectionUtils(trelStringView document, trelStringView revision, trelStringView project,
                           trelStringView user, bool includeDrawings, bool includeAttachments,
                           trelTierReferences* references);
    virtual ~trelRefConnectionUtils();
    trelRefConnectionUtils(const trelRefConnectionUtils&) = delete;
    trelRefConnectionUtils& operator=(const trelRefConnectionUtils&) = delete;

    // False (logged) when a table of the root cannot be had, or for a
    // non-CAD root without the attachments switch; the rows emitted until
    // then stay in the record.
    [[nodiscard]] bool CollectReferencesWithLatest();
    [[nodiscard]] bool CollectReferencesAsUsed();

private:
    enum class Links { Ordinary, External, WhereUsed, Drawings };
    struct Tables {
        std::unique_ptr<trelFileData> view;
        std::unique_ptr<trelFileData> table;
    };
    using Row = trelStringArray;
    using NameSet = std::unordered_set<trelString, trelNoCaseHash, trelNoCaseEqual>;

    bool Collect(bool latest);
    bool GetRootTables(Links links, Tables& tables);
    bool GetTables(trelStringView document, trelStringView revision, trelStringView project, bool nonCad, Links links,
                   Tables& tables);
    // Builds the view's rows from the last to the first and adds each at the
    // head of the work list (attachmentsOnly: only link type 1;
    // skipRootOrListed: not the root or a document already emitted).
    void PushRows(const Tables& tables, int linkClass, int tier, bool attachmentsOnly, bool skipRootOrListed);
    // Grows the row to 11 cells and fills it; returns the link type.
    int BuildRow(Row& row, const trelFileData* table, int linkClass, int tier);
    void ExpandDocument(const Row& row, int docType);
    bool IsRootOrListed(trelStringView name) const;
    void LogFailure(const char16_t* format);
    trelString ProjectOf(const Row& row);

    trelString m_strDocument;
    trelString m_strRevision;
    trelString m_strProject;
    trelString m_strUser;
    bool m_bIncludeDrawings;
    bool m_bIncludeAttachments;
    bool m_bLatest = false;
    trelTierReferences* m_pReferences; // the caller's
    trelObjectManager* m_pObjectManager;
    bool m_bRootIsNonCad = false;
    std::unique_ptr<trelDataManager> m_pDataManager;
    std::deque<Row> m_work;
    NameSet m_seen;
    // Folded names of the rows already in the record.
    NameSet m_listed;
};
