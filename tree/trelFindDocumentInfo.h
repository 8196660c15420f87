#pragma once
// The document information that the searches read: a document record that
// loads its revisions, and each revision its properties and configurations,
// from the vault's tables the first time they are looked at (no reference
// lists). False, with the record untouched, when the document is not in the
// document pool.
#include "platform/trelString.h"

class trelDocumentInfo2;

bool trel_InitSearchDocumentInfo(trelStringView document, trelDocumentInfo2& record);
