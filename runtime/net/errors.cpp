#include "runtime/net/errors.h"

#include <winsock2.h>

namespace {

enum class Bsd {
    Success = 0,
    NotPermitted = 1,
    NoEntry = 2,
    Interrupted = 4,
    InputOutput = 5,
    ArgumentsTooLong = 7,
    BadFormat = 8,
    BadDescriptor = 9,
    NoChild = 10,
    NoMemory = 12,
    AccessDenied = 13,
    Exists = 17,
    CrossDevice = 18,
    InvalidArgument = 22,
    TooManyFiles = 24,
    NoSpace = 28,
    BrokenPipe = 32,
    WouldBlock = 35,
    ConnectionReset = 54,
    LinkLoop = 62,
    NameTooLong = 63,
    NotEmpty = 66,
    NotSupported = 78,
    IllegalSequence = 227,
    None = 65535,
};

struct KnownError {
    uint32_t code;
    const char* name;
    Bsd number = Bsd::None;
};

using kvl::EGROUPTIMEDOUT;
using kvl::ESELECTTIMEDOUT;

#define NAMED(code) code, #code

constexpr KnownError kKnownErrors[] = {
    {ERROR_SUCCESS, "EOK", Bsd::Success},
    {NAMED(ERROR_INVALID_FUNCTION), Bsd::InvalidArgument},
    {NAMED(ERROR_FILE_NOT_FOUND), Bsd::NoEntry},
    {NAMED(ERROR_PATH_NOT_FOUND), Bsd::NoEntry},
    {NAMED(ERROR_TOO_MANY_OPEN_FILES), Bsd::TooManyFiles},
    {NAMED(ERROR_ACCESS_DENIED), Bsd::AccessDenied},
    {NAMED(ERROR_INVALID_HANDLE), Bsd::BadDescriptor},
    {NAMED(ERROR_ARENA_TRASHED), Bsd::InvalidArgument},
    {NAMED(ERROR_NOT_ENOUGH_MEMORY), Bsd::NoMemory},
    {NAMED(ERROR_INVALID_BLOCK), Bsd::InvalidArgument},
    {NAMED(ERROR_BAD_ENVIRONMENT), Bsd::ArgumentsTooLong},
    {NAMED(ERROR_BAD_FORMAT), Bsd::BadFormat},
    {NAMED(ERROR_INVALID_ACCESS), Bsd::InvalidArgument},
    {NAMED(ERROR_INVALID_DATA), Bsd::InvalidArgument},
    {NAMED(ERROR_OUTOFMEMORY), Bsd::NoSpace},
    {NAMED(ERROR_INVALID_DRIVE), Bsd::NoEntry},
    {NAMED(ERROR_CURRENT_DIRECTORY), Bsd::AccessDenied},
    {NAMED(ERROR_NOT_SAME_DEVICE), Bsd::CrossDevice},
    {NAMED(ERROR_NO_MORE_FILES), Bsd::NoEntry},
    {NAMED(ERROR_WRITE_PROTECT), Bsd::AccessDenied},
    {NAMED(ERROR_BAD_UNIT), Bsd::AccessDenied},
    {NAMED(ERROR_NOT_READY), Bsd::AccessDenied},
    {NAMED(ERROR_BAD_COMMAND), Bsd::InputOutput},
    {NAMED(ERROR_CRC), Bsd::InputOutput},
    {NAMED(ERROR_SEEK), Bsd::InputOutput},
    {NAMED(ERROR_NOT_DOS_DISK), Bsd::InputOutput},
    {NAMED(ERROR_SECTOR_NOT_FOUND), Bsd::InputOutput},
    {NAMED(ERROR_WRITE_FAULT), Bsd::InputOutput},
    {NAMED(ERROR_READ_FAULT), Bsd::InputOutput},
    {NAMED(ERROR_GEN_FAILURE), Bsd::InputOutput},
    {NAMED(ERROR_SHARING_VIOLATION), Bsd::AccessDenied},
    {NAMED(ERROR_LOCK_VIOLATION), Bsd::AccessDenied},
    {NAMED(ERROR_SHARING_BUFFER_EXCEEDED), Bsd::AccessDenied},
    {NAMED(ERROR_HANDLE_EOF), Bsd::InvalidArgument},
    {NAMED(ERROR_NOT_SUPPORTED), Bsd::NotSupported},
    {NAMED(ERROR_BAD_NETPATH), Bsd::NoEntry},
    {NAMED(ERROR_NETWORK_ACCESS_DENIED), Bsd::AccessDenied},
    {NAMED(ERROR_BAD_NET_NAME), Bsd::NoEntry},
    {NAMED(ERROR_FILE_EXISTS), Bsd::Exists},
    {NAMED(ERROR_CANNOT_MAKE), Bsd::AccessDenied},
    {NAMED(ERROR_FAIL_I24), Bsd::AccessDenied},
    {NAMED(ERROR_INVALID_PARAMETER), Bsd::InvalidArgument},
    {NAMED(ERROR_NO_PROC_SLOTS), Bsd::WouldBlock},
    {NAMED(ERROR_DRIVE_LOCKED), Bsd::AccessDenied},
    {NAMED(ERROR_BROKEN_PIPE), Bsd::BrokenPipe},
    {NAMED(ERROR_BUFFER_OVERFLOW), Bsd::NameTooLong},
    {NAMED(ERROR_DISK_FULL), Bsd::NoSpace},
    {NAMED(ERROR_INVALID_TARGET_HANDLE), Bsd::BadDescriptor},
    {NAMED(ERROR_INVALID_LEVEL), Bsd::InvalidArgument},
    {NAMED(ERROR_WAIT_NO_CHILDREN), Bsd::NoChild},
    {NAMED(ERROR_CHILD_NOT_COMPLETE), Bsd::NoChild},
    {NAMED(ERROR_DIRECT_ACCESS_HANDLE), Bsd::BadDescriptor},
    {NAMED(ERROR_NEGATIVE_SEEK), Bsd::InvalidArgument},
    {NAMED(ERROR_SEEK_ON_DEVICE), Bsd::AccessDenied},
    {NAMED(ERROR_DIR_NOT_EMPTY), Bsd::NotEmpty},
    {NAMED(ERROR_NOT_LOCKED), Bsd::AccessDenied},
    {NAMED(ERROR_BAD_PATHNAME), Bsd::NoEntry},
    {NAMED(ERROR_MAX_THRDS_REACHED), Bsd::WouldBlock},
    {NAMED(ERROR_LOCK_FAILED), Bsd::AccessDenied},
    {NAMED(ERROR_ALREADY_EXISTS), Bsd::Exists},
    {NAMED(ERROR_FILENAME_EXCED_RANGE), Bsd::NoEntry},
    {NAMED(ERROR_NESTING_NOT_ALLOWED), Bsd::WouldBlock},
    {NAMED(ERROR_NO_UNICODE_TRANSLATION), Bsd::IllegalSequence},
    {NAMED(ERROR_IO_DEVICE), Bsd::InputOutput},
    {NAMED(ERROR_PRIVILEGE_NOT_HELD), Bsd::NotPermitted},
    {NAMED(ERROR_NOT_ENOUGH_QUOTA), Bsd::NoMemory},
    {NAMED(ERROR_CANT_RESOLVE_FILENAME), Bsd::LinkLoop},
    {NAMED(WSAEINTR), Bsd::Interrupted},
    {NAMED(WSAEBADF), Bsd::BadDescriptor},
    {NAMED(WSAEACCES)},
    {NAMED(WSAEFAULT)},
    {NAMED(WSAEINVAL), Bsd::BrokenPipe},
    {NAMED(WSAEMFILE)},
    {NAMED(WSAEWOULDBLOCK), Bsd::WouldBlock},
    {NAMED(WSAEINPROGRESS), Bsd::WouldBlock},
    {NAMED(WSAEALREADY)},
    {NAMED(WSAENOTSOCK)},
    {NAMED(WSAEDESTADDRREQ)},
    {NAMED(WSAEMSGSIZE)},
    {NAMED(WSAEPROTOTYPE)},
    {NAMED(WSAENOPROTOOPT)},
    {NAMED(WSAEPROTONOSUPPORT)},
    {NAMED(WSAESOCKTNOSUPPORT)},
    {NAMED(WSAEOPNOTSUPP)},
    {NAMED(WSAEPFNOSUPPORT)},
    {NAMED(WSAEAFNOSUPPORT)},
    {NAMED(WSAEADDRINUSE)},
    {NAMED(WSAEADDRNOTAVAIL)},
    {NAMED(WSAENETDOWN), Bsd::WouldBlock},
    {NAMED(WSAENETUNREACH)},
    {NAMED(WSAENETRESET)},
    {NAMED(WSAECONNABORTED), Bsd::BrokenPipe},
    {NAMED(WSAECONNRESET), Bsd::ConnectionReset},
    {NAMED(WSAENOBUFS)},
    {NAMED(WSAEISCONN)},
    {NAMED(WSAENOTCONN)},
    {NAMED(WSAESHUTDOWN), Bsd::ConnectionReset},
    {NAMED(WSAETOOMANYREFS)},
    {NAMED(WSAETIMEDOUT)},
    {NAMED(WSAECONNREFUSED)},
    {NAMED(WSAELOOP)},
    {NAMED(WSAENAMETOOLONG)},
    {NAMED(WSAEHOSTDOWN)},
    {NAMED(WSAEHOSTUNREACH)},
    {NAMED(WSAENOTEMPTY)},
    {NAMED(WSAEPROCLIM)},
    {NAMED(WSAEUSERS)},
    {NAMED(WSAEDQUOT)},
    {NAMED(WSAESTALE)},
    {NAMED(WSAEREMOTE)},
    {NAMED(WSASYSNOTREADY)},
    {NAMED(WSAVERNOTSUPPORTED)},
    {NAMED(WSANOTINITIALISED)},
    {NAMED(WSAEDISCON)},
    {NAMED(ESELECTTIMEDOUT)},
    {NAMED(EGROUPTIMEDOUT)},
};

constexpr uint32_t kLastWinsockError = 11999;

KnownError look_up(uint32_t code) {
    for (const KnownError& known : kKnownErrors) {
        if (known.code == code) {
            return known;
        }
    }
    const bool from_winsock = code >= WSABASEERR && code <= kLastWinsockError;
    return {code, from_winsock ? "WSAUNKNOWN" : "ERROR_UNKNOWNN"};
}

}  // namespace

uint32_t kvl_get_last_error() {
    return GetLastError();
}

void kvl_set_last_error(uint32_t code) {
    SetLastError(code);
}

const char* kvl_net_error_name(uint32_t code) {
    return look_up(code).name;
}

int kvl_errno_from_win32(uint32_t code) {
    return static_cast<int>(look_up(code).number);
}

const char* kvl_last_error_name() {
    return kvl_net_error_name(GetLastError());
}

int kvl_last_errno() {
    return kvl_errno_from_win32(GetLastError());
}
