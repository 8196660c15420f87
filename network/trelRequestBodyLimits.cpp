#include "network/trelRequestBodyLimits.h"

namespace trelRequestBodyLimits {

int32_t ForRequestCode(int32_t code)
{
    switch (code) {
    case 61: // check in
        return kCheckIn;
    case 63:  // report: filters and items
    case 64:  // archive revisions: revisions, or a project's archive list
    case 67:  // set statuses: a status set of documents
    case 72:  // created times: documents, configurations, times
    case 73:  // restore revisions: revisions, or a project's restore list
    case 104: // validate statuses: documents and statuses
    case 105: // valid statuses: documents
    case 107: // advanced find report: criteria, hidden projects
    case 108: // advanced find
    case 117: // advanced find next
    case 109: // add an attachment: the documents to attach to
    // Raw bodies with lists of documents, revisions or project names:
    case 39:  // summaries of documents
    case 38:  // projects of documents
    case 43:  // release ownership of documents
    case 44:  // take ownership of documents
    case 45:  // move documents
    case 41:  // configurations of documents
    case 51:  // client tree: projects left out, property names
    case 53:  // one time per document
    case 59:  // a branch: projects left out, property names
    case 114: // created times and owners
    case 116: // owners
    case 121: // one time per document revision
    case 40:  // properties of documents
    case 42:  // property values: documents, revisions, names
    case 55:  // set properties: names, values and a note
    case 57:  // bump documents
    case 58:  // bump revisions of documents
        return kLists;
    case 48:  // a user's record: comment, custom property text
    case 101: // replace a file: the history note
    case 56:  // bump a revision: the note
    case 18:  // add a note to a document's history
        return kNotes;
    // A few names, labels or flags: 31, 32, 33, 36, 37, 47, 50, 68, 69,
    // 71, 75, 76, 77, 78, 83, 87, 90, 103, 123 to 126.
    default:
        return kSmall;
    }
}

} // namespace trelRequestBodyLimits
