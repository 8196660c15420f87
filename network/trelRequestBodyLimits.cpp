/*
 * Returns the body limit from a request code's row; codes with no row, or whose row reads no body,
 * get kSmall.
 */
#include "network/trelRequestBodyLimits.h"

#include "network/trelRequestPortWorker.h"

namespace trelRequestBodyLimits {

int32_t ForRequestCode(int32_t code)
{
    const trelRequestPortWorker::Code* row = trelRequestPortWorker::FindCode(code);
    return row && row->body != trelRequestPortWorker::Body::kNone ? row->bodyLimit : kSmall;
}

} // namespace trelRequestBodyLimits
