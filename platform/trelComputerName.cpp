/*
 * Gives the host name up to its first dot, in UTF-16, cut to the length limit.
 */
#include "platform/trelComputerName.h"

#include "platform/trelTextConvert.h"

#include <unistd.h>

trelString trel_GetComputerName()
{
    char buffer[256] = {};
    // Passing one byte less than the buffer keeps its zeroed last byte as a terminator even if the
    // name is cut.
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0)
        return trelString();
    std::string_view host(buffer);
    host = host.substr(0, host.find('.'));
    trelString name = trel_Utf8ToUtf16(host);
    if (name.size() > TREL_MAX_COMPUTERNAME_LENGTH)
        name.resize(TREL_MAX_COMPUTERNAME_LENGTH);
    return name;
}
