#pragma once
// The one check of a name that comes from outside (a client, a request, a
// file's content) before it becomes part of a vault path.
#include "platform/trelString.h"

// True when the name can stand as one path component: 1 to 255 UTF-16 units
// of valid UTF-16 (no unpaired surrogate, which would turn into U+FFFD on
// disk and so meet another name's file), not "." or "..", without '\', '/',
// ':', NUL, control characters (C0, DEL, C1), any of < > " | ? *, the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069, which make a name read as another in a list) or a
// noncharacter (U+FDD0-U+FDEF, U+FFFE, U+FFFF and their like in every
// plane); not ending in '.' or ' ' (dropped by the system, so the name would
// meet another's file); and not a reserved device name (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9 and COM/LPT with a superscript 1, 2
// or 3, in any case, alone or with an extension, blanks before the
// extension not counting).
bool trel_IsSafeName(trelStringView name);

// True for a name that is stored in tables and shown to people but never
// becomes part of a path (a status, a configuration): 1 to 255 UTF-16 units
// of valid UTF-16, not "." or "..", without control characters (C0, DEL,
// C1), bidirectional embeddings, overrides and isolates, or noncharacters,
// the same units trel_IsSafeName refuses for those reasons. Path
// characters ('\', '/', ':', ...) are allowed.
bool trel_IsPlainName(trelStringView name);

// True for a revision label that can stand in a vault path: one or more
// safe names joined by '/' (a label such as "A/1" names nested folders, as
// it always has). "A/../x", "/A", "A/" and "A//1" are refused.
bool trel_IsSafeRevisionLabel(trelStringView label);

// True for a document folder name that a project folder reserves for
// itself: "tvxrc", "obsolete" and "latest", in any letter case.
bool trel_IsReservedDocFolderName(trelStringView folder);
