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
        return kLists;
    case 48:  // a user's record: comment, custom property text
    case 101: // replace a file: the history note
        return kNotes;
    default:
        return kSmall;
    }
}

} // namespace trelRequestBodyLimits
