#pragma once
// The report builder of request 63: fills the root item of a report answer
// with a document (its configurations, requested properties, the drawings
// and other documents that use it and, for parts and assemblies, what it
// references, recursively) or with a project or the whole vault (every
// document and sub-project below it, in the memory tree's order).
//
// Errors are thrown as integers: 901 stopped by the user (a report request
// with an empty item name from another request thread), 209 no revision
// entry for a requested configuration, 250 no such configuration, 22 no such
// document or project.
//
// Filters: the report applies its own hidden-no-access filter (when the
// global setting asks for it) and the request's filters of type 2 up to the
// first empty entry; every filter the request's group read from its message
// is handed over and deleted once when the report ends, applied or not.
//
// Loops: a document met again while it is still being built on the current
// path is reported with its name and type only (no children); an item is
// never copied from the item cache into its own subtree; the nesting is
// bounded (kMaxDepth). The item cache joins document, revision and
// configuration with U+000B, so ("a_b", "c") and ("a", "b_c") stay apart.
//
// Thread-safety: one builder per request, on the request's thread, under
// the server lock held for reading. The stop table and the item cache are
// touched only under the object manager's report lock; the memory tree is
// read under its read lock, never while calling back into the builder.
#include "platform/trelString.h"
#include "platform/trelThreadSafety.h"
#include "server/trelObjectManager.h"
#include "tree/trelFilterGroup.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class trelConfigEntry;
class trelItemEntry;
class trelPropertyInfo;
class trelReportItem;
class trelRequestReport;
class trelResponseReportInfo;

class trelReportInfo {
public:
    static constexpr int kStopped = 901;
    static constexpr int kNoRevision = 209;
    static constexpr int kNoConfiguration = 250;
    static constexpr int kNotFound = 22;
    // Thrown to end a report early; the code is the report's answer.
    struct Ended {
        int code;
    };
    // Nesting of documents below the report's first document item.
    static constexpr int kMaxDepth = 200;

    trelReportInfo();
    virtual ~trelReportInfo();
    trelReportInfo(const trelReportInfo&) = delete;
    trelReportInfo& operator=(const trelReportInfo&) = delete;

    // Fills the response's root item; throws the codes above.
    void Build(trelRequestReport& request, trelStringView user, trelResponseReportInfo& response);

    void AddDocument(trelReportItem& item, trelStringView document, trelStringView revision,
                     trelStringView configuration, int32_t quantity, int32_t stdLibValue);
    void AddReferencedDocument(trelItemEntry& entry, trelStringView parentConfiguration, trelReportItem& parent);
    void AddProperties(trelPropertyInfo* configurationProperties, trelPropertyInfo* revisionProperties,
                       trelPropertyInfo& itemProperties);
    // type 2 a project, 3 the vault.
    void AddProjectOrVault(trelReportItem& item, trelStringView name, int32_t type);
    bool AcceptProject(trelStringView project);

    // The item cache; the caller holds the report lock.
    trelReportItem* FindCachedItem(trelStringView document, trelStringView revision, trelStringView configuration)
        TREL_REQUIRES(m_pObjectManager->m_reportLock);
    void CacheItem(trelStringView document, trelStringView revision, trelStringView configuration, trelReportItem* item)
        TREL_REQUIRES(m_pObjectManager->m_reportLock);

private:
    void StopTest();
    void RemoveStopEntry();
    void TakeFilters(trelRequestReport& request);

    trelObjectManager* m_pObjectManager;
    // The filters applied, in order (not owning), and those the report owns.
    trelFilterGroup m_filterGroup{false};
    std::vector<std::unique_ptr<trelFilterInterface>> m_ownedFilters;
    trelString m_strUser;
    trelString m_strUserKey;
    trelRequestReport* m_pRequest = nullptr;
    trelStringArray m_propertyNames;
    bool m_bLatestMode = false;
    bool m_bFirstLevel = false;
    // Items not owned.
    std::unordered_map<trelString, trelReportItem*> m_itemCache TREL_GUARDED_BY(m_pObjectManager->m_reportLock);
    // Folded names of the documents being built on the current path.
    std::unordered_multiset<trelString> m_path;
    int m_nDepth = 0;
};
