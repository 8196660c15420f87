#pragma once
// Names of files and folders: a document's folder name in the vault, and the
// parts of names and paths. Pure text functions; none touches the disk.
#include "platform/trelString.h"

// A document's folder is named after its file name: let d be the position of
// the last '.' and u that of the last '_'; when u > d every '_' after d (all
// of them when there is no '.') becomes '.', then the '.' at d becomes '_'.
// part.mbfprt -> part_mbfprt, a.b_c -> a_b.c, x_y -> x.y.
trelString trel_FileNameToFolderName(trelStringView name);
// The inverse: the same with the roles of '.' and '_' exchanged.
trelString trel_FolderNameToFileName(trelStringView name);

// At the last '.': none: base = name, ext empty; at position 0: base empty,
// ext = the rest; a trailing '.': base = the text before it, ext empty.
void trel_SplitExtension(trelStringView name, trelString& base, trelString& ext);
// The text after the last '.'; empty when there is none or nothing follows.
trelString trel_GetExtension(trelStringView name);
// The text before the last '.'; the whole name without one; empty when the
// '.' is the first character.
trelString trel_RemoveExtension(trelStringView name);
// The text after the last '\' or '/'; the whole path without either.
trelString trel_GetFileName(trelStringView path);
// The extension of the file-name part; empty when there is none.
trelString trel_GetFileExtension(trelStringView path);
// The text before the last '\' (without one, before the last '/'); the whole
// path when there is neither.
trelString trel_GetParentPath(trelStringView path);
// The text before the later of the last '\' and the last '/'; empty when
// there is neither.
trelString trel_GetFolderPart(trelStringView path);

// The lower-cased extension of a name, and the one before it. A numbered
// copy (a.dwg.3, or a name ending in '.') gives "dwg.*" with the extension
// before that as previous (including its '.'). Returns the position where
// the extension starts, -1 without a '.'. Either output may be null.
int trel_ParseFileExtension(trelStringView name, trelString* ext, trelString* previous);

// A key that sorts names by extension, then by base name.
trelString trel_GetExtensionSortKey(trelStringView name);

// Appends the client installation folder names of a client type and
// platform: types 1 to 3 "client64" and "client" on platform 3, else
// "client"; type 4 "updater"; none for other types.
void trel_GetClientFolderNames(int clientType, int platform, trelStringArray& names);
