#pragma once
// The document information that the searches read: a document record that
// loads its revisions, and each revision its properties and configurations,
// from the vault's tables the first time they are looked at (no reference
// lists). False, with the record untouched, when the document is not in the
// document pool.
#include "platform/trelString.h"

class trelDocumentInfo2;

bool trel_InitSearchDocumentInfo(trelStringView document, trelDocumentInfo2& record);

// The labels of the custom-property definitions whose System field is 0, in
// the definitions' order: the custom columns of the search reports.
trelStringArray trel_NonSystemCustomProperties();
