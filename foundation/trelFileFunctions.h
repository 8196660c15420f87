#pragma once
// Files and folders: existence tests, listing, temporary names, copying,
// moving and deleting folder trees, finding a file in a tree, file times.
// Paths are in Windows form; every call goes through the file-system module.
// Walks never descend into a symbolic link.
#include "platform/trelString.h"

#include <cstdint>

// The path's attributes can be read.
bool trel_FileExists(trelStringView path);
// The attributes can be read and say folder.
bool trel_IsDirectory(trelStringView path);
// True for a text starting with "http" (any case) or a drive ("C:", "C:\")
// without touching the disk; otherwise whether the path, less one trailing
// '\', names an existing folder.
bool trel_DirectoryExists(trelStringView path);
// True for "http" texts; otherwise whether a file or folder of the path,
// less one trailing '\', exists.
bool trel_PathExists(trelStringView path);
// Without one trailing '\' or '/'; a text of one character is kept.
trelString trel_RemoveTrailingSlash(trelStringView path);

// The names of all entries of the folder (sorted over the case fold); the
// array is replaced. 0 and the array unchanged when the folder cannot be
// listed; otherwise the count.
int trel_ListFolder(trelStringView folder, trelStringArray& names);

// folder + "\" + prefix + "_" + c + "_" + n: c is the low 32 bits of the
// counter read once (signed decimal), n the first number from 0 up, printed
// with `digits` digits, for which no file or folder exists. Empty when all
// 10^digits names exist.
trelString trel_GetTempPath(trelStringView folder, trelStringView prefix, int digits);
// The counter behind trel_GetTempPath (tests set their own; nullptr: the
// monotonic clock in nanoseconds).
using trelTempPathCounter = int64_t (*)();
void trel_SetTempPathCounter(trelTempPathCounter counter);

// Deletes a folder tree (or a file, or a link: never its target). Goes on
// after failures; error receives the last failure's system error code (0 for
// none; a folder left non-empty by a failure keeps that failure's code).
// True when it is 0. An empty path is false.
bool trel_DeleteDirectory(trelStringView path, uint32_t& error);
// Copies a folder tree to a new folder. True without doing anything when the
// source is empty or not a folder, or the target is empty. False when the
// target folder cannot be created, at the first file that cannot be copied
// (files are never overwritten), and when a sub-folder's copy failed (the
// other sub-folders are still copied). Links are not copied.
bool trel_CopyDirectory(trelStringView source, trelStringView target);
// What trel_MoveFile throws: refused (code 3) when the source does not
// exist or the target does; otherwise the system error code of the failed
// move.
struct trelMoveFileError {
    static constexpr uint32_t kRefused = 3;
    uint32_t code;
    bool refused;
};
// Moves a file or folder; true. Throws a trelMoveFileError when the move is
// refused or fails. Across devices it copies first and deletes the source
// only once the copy is whole.
bool trel_MoveFile(trelStringView source, trelStringView target);

// Depth-first search below folder for an entry named name (any case); true
// with foundFolder = the folder that holds it.
bool trel_FindFileInTree(trelStringView folder, trelStringView name, trelString& foundFolder);
// The CAD application's standard-parts library folder: three sample parts
// are all found below it.
bool trel_IsGearcrateFolder(trelStringView folder);

// Set a file's modification or created time (seconds since 1970). False for
// a negative time, an empty path or when the file cannot be opened for
// reading and writing (a folder cannot).
bool trel_SetFileModifiedTime(trelStringView path, int64_t time);
bool trel_SetFileCreatedTime(trelStringView path, int64_t time);

// The full path of the program's own module; empty and false when it cannot
// be read.
bool trel_GetClientModulePath(trelString& path);
// Tests only: the module path that trel_GetClientModulePath gives in place
// of the program's own (so that the folders beside it can be temporary
// ones); an empty path gives the program's own again.
void trel_SetClientModulePathForTests(trelStringView path);
