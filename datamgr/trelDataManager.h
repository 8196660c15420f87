#pragma once
// The facade over the vault's data files. Built on the stack wherever data
// files are needed; it holds no state that callers rely on. Every table that
// a getter returns is a new object that the caller owns and deletes (hold it
// in a trelFileDataPtr or a unique_ptr). A file that does not exist yet gives
// an empty table bound to its path, so that the caller can fill it and write
// it; a getter returns null when the path cannot be formed (an unsafe name,
// no vault root, no project) or the file cannot be read.
//
// Paths: server tables "%stvxrc\%s" (vault root, file); project tables
// "%sprojects\%s\tvxrc\%s" (vault root, project, file); document tables in
// the document folder, revision tables in the revision folder below it.
//
// Getters for further tables are added here, one per vault file, each
// locating its file through the vault path functions and loading it with
// LoadTable.
#include "platform/trelString.h"

class trelFileData;
class trelGroupListData;
class trelHistoryData;
class trelProjectAttributesData;
class trelPropertyData2;
class trelRevisionsData;
class trelTreeData;
class trelTreeInfoData;

class trelDataManager {
public:
    trelDataManager();
    virtual ~trelDataManager();

    trelDataManager(const trelDataManager&) = delete;
    trelDataManager& operator=(const trelDataManager&) = delete;

    // Paths of table files; empty when a part is not a safe name or no vault
    // root is set.
    static trelString GetServerTablePath(trelStringView fileName);
    static trelString GetProjectTablePath(trelStringView project, trelStringView fileName);

    // Server tables.
    trelGroupListData* GetGroupsData();
    // The member table "groups\<group>.trel" of a group.
    trelFileData* GetGroupData(trelStringView groupName);
    trelFileData* GetStatusDefsData();

    // Project tables.
    // "treeinfo.trel", bound to its project and brought to the current
    // layout.
    trelTreeInfoData* GetTreeInfoData(trelStringView project);
    trelTreeData* GetTreeData(trelStringView project);
    // "attributes.trel", validated to the current layout.
    trelProjectAttributesData* GetProjectAttributesData(trelStringView project);

    // Document and revision tables. An empty project is the document's
    // project in the document pool, an empty revision its latest revision.
    // "history.trel" of the document.
    trelHistoryData* GetHistoryData(trelStringView document, trelStringView project);
    // "revisions.trel" of the document, brought to four columns.
    trelRevisionsData* GetRevisionsData(trelStringView document, trelStringView project);
    // "properties.trel" of the revision, repaired.
    trelPropertyData2* GetPropertiesData(trelStringView document, trelStringView revision, trelStringView project);

    // The standard-library classification of a revision's file: 2 when the
    // CAD document-manager library marks it a library document, 1 when it
    // gives it a library kind, else 0. Without that library: 0.
    int IsGearcratePart(trelStringView document, trelStringView revision, trelStringView project);

    // Loads the file at path into the table (compact form; a missing file
    // gives an empty table bound to the path). False when it cannot be read.
    static bool LoadTable(trelFileData& table, trelStringView path);
};
