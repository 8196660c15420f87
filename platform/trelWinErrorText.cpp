/*
 * Maps a Windows system error number to the system's English message text, using a compile-time
 * table of code and text pairs kept in ascending code order. The table covers file, device, pipe
 * and registry errors, and the socket and name-resolution numbers from 10004 up. A compile-time
 * check rejects a table that falls out of order, and the lookup relies on that order to
 * binary-search it. Each text found is returned with a line end appended; an unknown number gives
 * an empty string.
 */
#include "platform/trelWinErrorText.h"

#include <algorithm>
#include <iterator>

namespace {

// One table row. It is an aggregate holding a pointer to a literal, so the whole table is a
// constant built without running code at start-up, and its texts have static storage that is never
// owned or freed.
struct ErrorText {
    // The only key: both the sort check and the lookup compare rows by this field with < and by
    // nothing else.
    trelWinError code;
    // Stored without the trailing line end, because the lookup appends "\r\n" to every result; a
    // text written here with its own line end would come out with two.
    const char16_t* text;
};

// Sorted by code.
constexpr ErrorText kTexts[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {15, u"The system cannot find the drive specified."},
    {16, u"The directory cannot be removed."},
    {17, u"The system cannot move the file to a different disk drive."},
    {18, u"There are no more files."},
    {19, u"The media is write protected."},
    {21, u"The device is not ready."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {39, u"The disk is full."},
    {50, u"The request is not supported."},
    {53, u"The network path was not found."},
    {64, u"The specified network name is no longer available."},
    {67, u"The network name cannot be found."},
    {80, u"The file exists."},
    {82, u"The directory or file cannot be created."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {110, u"The system cannot open the device or file specified."},
    {112, u"There is not enough space on the disk."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {145, u"The directory is not empty."},
    {161, u"The specified path is invalid."},
    {170, u"The requested resource is in use."},
    {183, u"Cannot create a file when that file already exists."},
    {206, u"The filename or extension is too long."},
    {232, u"The pipe is being closed."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {998, u"Invalid access to memory location."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1117, u"The request could not be performed because of an I/O device error."},
    {1450, u"Insufficient system resources exist to complete the requested service."},
    {1460, u"This operation returned because the timeout period expired."},
    {1921, u"The name of the file cannot be resolved by the system."},
    // Socket errors.
    {10004, u"A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, u"The file handle supplied is not valid."},
    {10013, u"An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, u"The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, u"An invalid argument was supplied."},
    {10024, u"Too many open sockets."},
    {10035, u"A non-blocking socket operation could not be completed immediately."},
    {10036, u"A blocking operation is currently executing."},
    {10037, u"An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, u"An operation was attempted on something that is not a socket."},
    {10039, u"A required address was omitted from an operation on a socket."},
    {10040, u"A message sent on a datagram socket was larger than the internal message buffer or some other "
            u"network limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, u"A protocol was specified in the socket function call that does not support the semantics of the "
            u"socket type requested."},
    {10042, u"An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, u"The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, u"The support for the specified socket type does not exist in this address family."},
    {10045, u"The attempted operation is not supported for the type of object referenced."},
    {10046, u"The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, u"An address incompatible with the requested protocol was used."},
    {10048, u"Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, u"The requested address is not valid in its context."},
    {10050, u"A socket operation encountered a dead network."},
    {10051, u"A socket operation was attempted to an unreachable network."},
    {10052, u"The connection has been broken due to keep-alive activity detecting a failure while the operation "
            u"was in progress."},
    {10053, u"An established connection was aborted by the software in your host machine."},
    {10054, u"An existing connection was forcibly closed by the remote host."},
    {10055, u"An operation on a socket could not be performed because the system lacked sufficient buffer space "
            u"or because a queue was full."},
    {10056, u"A connect request was made on an already connected socket."},
    {10057, u"A request to send or receive data was disallowed because the socket is not connected and (when "
            u"sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, u"A request to send or receive data was disallowed because the socket had already been shut down in "
            u"that direction with a previous shutdown call."},
    {10060, u"A connection attempt failed because the connected party did not properly respond after a period of "
            u"time, or established connection failed because connected host has failed to respond."},
    {10061, u"No connection could be made because the target machine actively refused it."},
    {10064, u"A socket operation failed because the destination host was down."},
    {10065, u"A socket operation was attempted to an unreachable host."},
    {10091, u"WSAStartup cannot function at this time because the underlying system it uses to provide network "
            u"services is currently unavailable."},
    {10093, u"Either the application has not called WSAStartup, or WSAStartup failed."},
    {10101, u"Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a graceful shutdown "
            u"sequence."},
    {11001, u"No such host is known."},
    {11002, u"This is usually a temporary error during hostname resolution and means that the local server did not "
            u"receive a response from an authoritative server."},
    {11004, u"The requested name is valid, but no data of the requested type was found."},
};

// Evaluated while compiling (std::is_sorted is constexpr from C++20), so a row inserted out of
// order breaks the build instead of making lower_bound skip codes at run time. Strict < lets equal
// neighbours through: a duplicated code still compiles, and the lookup then finds only the first
// of the two rows.
static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const ErrorText& a, const ErrorText& b) { return a.code < b.code; }),
              "error texts must stay sorted by code");

} // namespace

// A binary search over the sorted table, so the cost grows with the logarithm of the table's
// length. Each call builds a fresh string.
trelString trel_GetSystemErrorText(trelWinError code)
{
    // Finds the first row whose code is not less than the one asked for. For 5 it lands on the row
    // for 5; for 7, which has no row, it lands on the row for 8.
    auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                               [](const ErrorText& e, trelWinError c) { return e.code < c; });
    // There are two ways to miss. A number above the last code, such as 12345 or 0xFFFFFFFF,
    // leaves the search past the end. A number in a gap, such as 7 or 999, stops at a row with a
    // larger code. Both give the empty string, never a neighbouring row's text.
    if (it == std::end(kTexts) || it->code != code)
        return trelString();
    // Builds the string from the literal and appends the line end, so code 5 yields "Access is
    // denied." followed by CR LF. Every text in the table is non-empty, so every known result is
    // longer than two characters.
    return trelString(it->text) + u"\r\n";
}
