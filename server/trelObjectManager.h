#pragma once
// The one process-wide owner of the vault's in-memory state: the managers,
// the document pool and the project descriptions, reached through
// trel_GetObjectManager.
//
// The server's start-up creates the instance and fills its tables. Until
// then trel_GetObjectManager answers null, and every caller takes its way
// without the object manager.
#include "lifecycle/trelStatusManager.h"
#include "platform/trelString.h"

#include <map>
#include <mutex>

class trelObjectManager {
public:
    trelObjectManager();
    virtual ~trelObjectManager();
    trelObjectManager(const trelObjectManager&) = delete;
    trelObjectManager& operator=(const trelObjectManager&) = delete;

    // The stored file of a document revision:
    // "%sprojects\%s\%s\%s\_%s" (vault root, project, the document's folder
    // name, revision, extension). Checks nothing and touches no file; empty
    // when a part is not a safe name or no vault root is set.
    static trelString GetRevisionFilePath(trelStringView fileName, trelStringView project, trelStringView revision);

    // The description of a project (by lower-cased folder name); empty when
    // unknown.
    trelString GetProjectDescription(trelStringView project);

    // The status manager, its statuses loaded on first use.
    trelStatusManager* GetStatusManager();

    // The document pool, one record per document of the vault (empty until
    // the start-up builds it). An empty revision means the latest.
    // The document's project; false and empty when unknown.
    bool dpGetProject(trelStringView name, trelString& project);
    // The document's latest revision; false and empty when unknown.
    bool dpGetLatestRevision(trelStringView name, trelString& revision);
    // Whether the pool holds the document at that revision.
    bool dpExists(trelStringView name, trelStringView revision);
    // Times of a revision's file; -1 when unknown.
    int dpGetModifiedTime(trelStringView name, trelStringView revision);
    int dpGetCreatedTime(trelStringView name, trelStringView revision);
    // Sets the document's status; nothing for an unknown name.
    void dpSetStatus(trelStringView name, trelStringView status);
    // Whether the document is kept outside revision management.
    bool IsNotRevisionManaged(trelStringView document, trelStringView project);

private:
    std::mutex m_projectDescriptionsLock;
    std::map<trelString, trelString> m_projectDescriptions; // lower-cased folder name -> description
    std::once_flag m_statusesLoaded;
    trelStatusManager m_statusManager;
};

// The process-wide object manager; null until the server's start-up has made
// it.
trelObjectManager* trel_GetObjectManager();
