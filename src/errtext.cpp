/*
 * Builds error values and turns them into message text. Three makers, one of them overloaded, each
 * start from a default `Error`, set `kind` and fill just the fields that form uses. A system error
 * is kept as its number, and wording is chosen only when errorText runs. errorText switches on
 * `kind`, joins the stored parts and, where no reason text was stored, asks reasonText for the
 * wording. reasonText looks the number up in a constant table and never reads `errno`, so a
 * message depends on the value alone, however much later it is made.
 */
#include "errtext.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// Indexed by error number. Kept here rather than taken from strerror(), whose
// wording varies between C libraries and follows the locale.
// clang-format off
constexpr std::array<std::string_view, 133> REASONS = {
    "",                                                  // 0
    "operation not permitted",                           // 1 EPERM
    "no such file or directory",                         // 2 ENOENT
    "no such process",                                   // 3 ESRCH
    "interrupted system call",                           // 4 EINTR
    "input/output error",                                // 5 EIO
    "no such device or address",                         // 6 ENXIO
    "argument list too long",                            // 7 E2BIG
    "exec format error",                                 // 8 ENOEXEC
    "bad file descriptor",                               // 9 EBADF
    "no child processes",                                // 10 ECHILD
    "resource temporarily unavailable",                  // 11 EAGAIN
    "cannot allocate memory",                            // 12 ENOMEM
    "permission denied",                                 // 13 EACCES
    "bad address",                                       // 14 EFAULT
    "block device required",                             // 15 ENOTBLK
    "device or resource busy",                           // 16 EBUSY
    "file exists",                                       // 17 EEXIST
    "invalid cross-device link",                         // 18 EXDEV
    "no such device",                                    // 19 ENODEV
    "not a directory",                                   // 20 ENOTDIR
    "is a directory",                                    // 21 EISDIR
    "invalid argument",                                  // 22 EINVAL
    "too many open files in system",                     // 23 ENFILE
    "too many open files",                               // 24 EMFILE
    "inappropriate ioctl for device",                    // 25 ENOTTY
    "text file busy",                                    // 26 ETXTBSY
    "file too large",                                    // 27 EFBIG
    "no space left on device",                           // 28 ENOSPC
    "illegal seek",                                      // 29 ESPIPE
    "read-only file system",                             // 30 EROFS
    "too many links",                                    // 31 EMLINK
    "broken pipe",                                       // 32 EPIPE
    "numerical argument out of domain",                  // 33 EDOM
    "numerical result out of range",                     // 34 ERANGE
    "resource deadlock avoided",                         // 35 EDEADLK
    "file name too long",                                // 36 ENAMETOOLONG
    "no locks available",                                // 37 ENOLCK
    "function not implemented",                          // 38 ENOSYS
    "directory not empty",                               // 39 ENOTEMPTY
    "too many levels of symbolic links",                 // 40 ELOOP
    "",                                                  // 41 (unused)
    "no message of desired type",                        // 42 ENOMSG
    "identifier removed",                                // 43 EIDRM
    "channel number out of range",                       // 44 ECHRNG
    "level 2 not synchronized",                          // 45 EL2NSYNC
    "level 3 halted",                                    // 46 EL3HLT
    "level 3 reset",                                     // 47 EL3RST
    "link number out of range",                          // 48 ELNRNG
    "protocol driver not attached",                      // 49 EUNATCH
    "no csi structure available",                        // 50 ENOCSI
    "level 2 halted",                                    // 51 EL2HLT
    "invalid exchange",                                  // 52 EBADE
    "invalid request descriptor",                        // 53 EBADR
    "exchange full",                                     // 54 EXFULL
    "no anode",                                          // 55 ENOANO
    "invalid request code",                              // 56 EBADRQC
    "invalid slot",                                      // 57 EBADSLT
    "",                                                  // 58 (unused)
    "bad font file format",                              // 59 EBFONT
    "device not a stream",                               // 60 ENOSTR
    "no data available",                                 // 61 ENODATA
    "timer expired",                                     // 62 ETIME
    "out of streams resources",                          // 63 ENOSR
    "machine is not on the network",                     // 64 ENONET
    "package not installed",                             // 65 ENOPKG
    "object is remote",                                  // 66 EREMOTE
    "link has been severed",                             // 67 ENOLINK
    "advertise error",                                   // 68 EADV
    "srmount error",                                     // 69 ESRMNT
    "communication error on send",                       // 70 ECOMM
    "protocol error",                                    // 71 EPROTO
    "multihop attempted",                                // 72 EMULTIHOP
    "rfs specific error",                                // 73 EDOTDOT
    "bad message",                                       // 74 EBADMSG
    "value too large for defined data type",             // 75 EOVERFLOW
    "name not unique on network",                        // 76 ENOTUNIQ
    "file descriptor in bad state",                      // 77 EBADFD
    "remote address changed",                            // 78 EREMCHG
    "can not access a needed shared library",            // 79 ELIBACC
    "accessing a corrupted shared library",              // 80 ELIBBAD
    ".lib section in a.out corrupted",                   // 81 ELIBSCN
    "attempting to link in too many shared libraries",   // 82 ELIBMAX
    "cannot exec a shared library directly",             // 83 ELIBEXEC
    "invalid or incomplete multibyte or wide character", // 84 EILSEQ
    "interrupted system call should be restarted",       // 85 ERESTART
    "streams pipe error",                                // 86 ESTRPIPE
    "too many users",                                    // 87 EUSERS
    "socket operation on non-socket",                    // 88 ENOTSOCK
    "destination address required",                      // 89 EDESTADDRREQ
    "message too long",                                  // 90 EMSGSIZE
    "protocol wrong type for socket",                    // 91 EPROTOTYPE
    "protocol not available",                            // 92 ENOPROTOOPT
    "protocol not supported",                            // 93 EPROTONOSUPPORT
    "socket type not supported",                         // 94 ESOCKTNOSUPPORT
    "operation not supported",                           // 95 EOPNOTSUPP
    "protocol family not supported",                     // 96 EPFNOSUPPORT
    "address family not supported by protocol",          // 97 EAFNOSUPPORT
    "address already in use",                            // 98 EADDRINUSE
    "cannot assign requested address",                   // 99 EADDRNOTAVAIL
    "network is down",                                   // 100 ENETDOWN
    "network is unreachable",                            // 101 ENETUNREACH
    "network dropped connection on reset",               // 102 ENETRESET
    "software caused connection abort",                  // 103 ECONNABORTED
    "connection reset by peer",                          // 104 ECONNRESET
    "no buffer space available",                         // 105 ENOBUFS
    "transport endpoint is already connected",           // 106 EISCONN
    "transport endpoint is not connected",               // 107 ENOTCONN
    "cannot send after transport endpoint shutdown",     // 108 ESHUTDOWN
    "too many references: cannot splice",                // 109 ETOOMANYREFS
    "connection timed out",                              // 110 ETIMEDOUT
    "connection refused",                                // 111 ECONNREFUSED
    "host is down",                                      // 112 EHOSTDOWN
    "no route to host",                                  // 113 EHOSTUNREACH
    "operation already in progress",                     // 114 EALREADY
    "operation now in progress",                         // 115 EINPROGRESS
    "stale NFS file handle",                             // 116 ESTALE
    "structure needs cleaning",                          // 117 EUCLEAN
    "not a xenix named type file",                       // 118 ENOTNAM
    "no xenix semaphores available",                     // 119 ENAVAIL
    "is a named type file",                              // 120 EISNAM
    "remote i/o error",                                  // 121 EREMOTEIO
    "disk quota exceeded",                               // 122 EDQUOT
    "no medium found",                                   // 123 ENOMEDIUM
    "wrong medium type",                                 // 124 EMEDIUMTYPE
    "operation canceled",                                // 125 ECANCELED
    "required key not available",                        // 126 ENOKEY
    "key has expired",                                   // 127 EKEYEXPIRED
    "key has been revoked",                              // 128 EKEYREVOKED
    "key was rejected by service",                       // 129 EKEYREJECTED
    "owner died",                                        // 130 EOWNERDEAD
    "state not recoverable",                             // 131 ENOTRECOVERABLE
    "operation not possible due to rf-kill",             // 132 ERFKILL
};
// clang-format on

} // namespace

// Keeps `errnum` as given, without a range check, because reasonText copes with any int. The
// number is a copy, so system calls made afterwards cannot change what this error reports. `text`
// must stay empty here: errorText prefers it to the number. A 0 is accepted and reads "errno 0".
Error opError(std::string word, std::string path, int errnum)
{
    Error e;
    e.kind = Error::Kind::Op;
    // The strings arrive by value and are moved on: a temporary from the caller is not copied
    // again, and a caller's named string stays intact because the parameter is already its own
    // copy.
    e.word = std::move(word);
    e.path = std::move(path);
    e.errnum = errnum;
    return e;
}

// For an operation that failed without an error number. writeWholeFile uses it for a stalled
// write, which reads "write <path>: unexpected EOF". `reason` should not be empty, since errorText
// would then fall back to the number 0 and print "errno 0".
Error opError(std::string word, std::string path, std::string reason)
{
    // The literal 0 is an int, an exact match for the overload above, so this call does not come
    // back to itself. It also leaves a number that reasonText has no wording for, which is why the
    // text set next has to carry the reason.
    Error e = opError(std::move(word), std::move(path), 0);
    e.text = std::move(reason);
    return e;
}

// Leaves `path` empty, and errorText does not look at it for this kind. currentDir relies on this
// form when the system gives no usable path: "getwd" with ENOENT (2) becomes "getwd: no such file
// or directory".
Error queryError(std::string word, int errnum)
{
    Error e;
    e.kind = Error::Kind::Query;
    e.word = std::move(word);
    e.errnum = errnum;
    return e;
}

// The text is the whole message, with nothing put before it, as with the "EOF" that readLine
// reports. Even an empty text makes a value that tests as an error, because the bool conversion
// looks at `kind` alone.
Error plainError(std::string text)
{
    Error e;
    e.kind = Error::Kind::Plain;
    e.text = std::move(text);
    return e;
}

std::string reasonText(int errnum)
{
    // The table's index is the error number, so unused numbers need their empty entries: removing
    // one would shift every later reason. With 133 entries the last valid index is 132. The range
    // tests must come before the indexing, which std::array does not check, and the sign test
    // comes before the cast, which would turn a negative number into a huge one. The last test
    // sends 41 and 58 to the fallback instead of returning an empty reason.
    if (errnum > 0 && static_cast<size_t>(errnum) < REASONS.size() && !REASONS[static_cast<size_t>(errnum)].empty())
        return std::string(REASONS[static_cast<size_t>(errnum)]);
    // Keeps the number visible when there is no wording for it: 41 gives "errno 41", 133 gives
    // "errno 133" and -5 gives "errno -5".
    return "errno " + std::to_string(errnum);
}

// Reads the value without changing it and returns a string of its own, so the same error can be
// rendered repeatedly. It may be called without testing for an error first, since success yields
// an empty string. For example, opError("open", "a.txt", 13) takes the Op case, finds `text`
// empty, looks up 13 and gives "open a.txt: permission denied".
std::string errorText(const Error& err)
{
    // A stored text wins over the number; otherwise an error made from a reason string would show
    // its placeholder 0 as "errno 0". Being a lambda, it does the look-up only in the cases that
    // call it.
    auto reason = [&] { return err.text.empty() ? reasonText(err.errnum) : err.text; };
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a new kind is added.
    switch (err.kind) {
    case Error::Kind::None: return {};
    case Error::Kind::Op: return err.word + " " + err.path + ": " + reason();
    case Error::Kind::Query: return err.word + ": " + reason();
    // Returned directly and not through `reason`, which would turn an empty text into "errno 0".
    case Error::Kind::Plain: return err.text;
    }
    // Reached only if `kind` holds a value outside its enumerators. Running off the end of a
    // function that returns a value is undefined behaviour, so this path returns an empty string
    // too.
    return {};
}
