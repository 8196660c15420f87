#pragma once
// The vault path rules. Every operation only builds a path from the vault
// root (R, ending in '\'); the obsolete-folder operations may also create
// their folder. Each project, document, revision or file name given is
// checked as one safe path component, and so is a document's folder name,
// which must not be one a project folder reserves ("tvxrc", "obsolete",
// "latest"); a revision label may be several safe names joined by '/'. An
// unsafe name (or no vault root) gives the empty path, which callers treat
// as failure. So nothing outside the vault root can be named through them.
#include "platform/trelString.h"

#include <cstdint>

class trelFS {
public:
    virtual ~trelFS() = default;

    // R "projects\" project
    static trelString GetProjectFolder(trelStringView project);
    // R "projects\" project "\" folder name of the document
    static trelString GetDocFolder(trelStringView name, trelStringView project);
    // document folder "\" revision "\_" extension of the name
    static trelString GetRevFilePath(trelStringView name, trelStringView revision, trelStringView project);
    // R "projects\" project "\latest\" file name
    static trelString GetLatestFilePath(trelStringView project, trelStringView fileName);
    // R "projects\" project "\obsolete"; with create it is made (not its
    // parents) when it is not a folder yet, and the result is empty when
    // that fails.
    static trelString GetProjectObsoleteFolder(trelStringView project, bool create);
    // The project's obsolete folder "\" a unique dated name made from the
    // document's folder name.
    static trelString GetObsoleteDocPath(trelStringView name, trelStringView project, bool create);
    // R "obsolete" (made on demand as above), then "\" and a unique dated
    // name made from name; with an empty name the folder itself.
    static trelString GetVaultObsoletePath(trelStringView name, bool create);
};

// The name in lower case followed by the local time as
// "_Date_%m%d%y_Time_%H%M%S", such that no entry of the folder has it (the
// folder is listed once and the clock read once; each taken candidate moves
// on to the next second, without waiting). Empty after 99999999 taken
// candidates. The folder is not part of the result.
trelString trel_GetUniqueDatedName(trelStringView folder, trelStringView name);
// The clock behind it, in seconds since 1970 (tests set their own;
// nullptr: the system clock).
using trelDatedNameClock = int64_t (*)();
void trel_SetDatedNameClock(trelDatedNameClock clock);
