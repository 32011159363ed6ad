/*
 * Checks the error texts as exact strings, first whole messages built from an operation, a path
 * and a reason, then the reasons for single error numbers. Tables of cases pin the wording, and a
 * sweep over a range of numbers catches empty or repeated reasons that the tables do not list.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "errtext.h"

namespace {

TEST(ErrorText, Forms)
{
    struct Case {
        Error err;
        const char* want;
    };
    const Case cases[] = {
        {Error{}, ""},
        {opError("stat", ".", EACCES), "stat .: permission denied"},
        {opError("read", "/dev/stdin", EBADF), "read /dev/stdin: bad file descriptor"},
        {opError("mkdir", "data/qrcodes", ENOTDIR), "mkdir data/qrcodes: not a directory"},
        // The path stands as handed over: not cleaned, quotes and blanks kept.
        {opError("open", "./a b/'x'.txt", ENOENT), "open ./a b/'x'.txt: no such file or directory"},
        {opError("write", "qrcodes/a.png", "unexpected EOF"), "write qrcodes/a.png: unexpected EOF"},
        {queryError("getwd", ENOENT), "getwd: no such file or directory"},
        {plainError("EOF"), "EOF"},
        {plainError("no data to encode"), "no data to encode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(errorText(c.err), c.want);
        // An error must test true exactly when its kind is not None, so callers can use it
        // directly as a condition.
        EXPECT_EQ(static_cast<bool>(c.err), c.err.kind != Error::Kind::None);
    }
}

TEST(ErrorText, Reasons)
{
    struct Case {
        int errnum;
        const char* want;
    };
    const Case cases[] = {
        {EPERM, "operation not permitted"},
        {ENOENT, "no such file or directory"},
        {EIO, "input/output error"},
        {ENOMEM, "cannot allocate memory"},
        {EEXIST, "file exists"},
        {EISDIR, "is a directory"},
        {EINVAL, "invalid argument"},
        {ENFILE, "too many open files in system"},
        {EMFILE, "too many open files"},
        {EFBIG, "file too large"},
        {ENOSPC, "no space left on device"},
        {EROFS, "read-only file system"},
        {EMLINK, "too many links"},
        {ENAMETOOLONG, "file name too long"},
        {ELOOP, "too many levels of symbolic links"},
        {ESTALE, "stale NFS file handle"},
        {EDQUOT, "disk quota exceeded"},
        {132, "operation not possible due to rf-kill"},
        // Numbers without a text of their own.
        {41, "errno 41"},
        {58, "errno 58"},
        {0, "errno 0"},
        {133, "errno 133"},
        {-5, "errno -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnum);
        EXPECT_EQ(reasonText(c.errnum), c.want);
    }
}

TEST(ErrorText, EveryTabledReasonIsLowerCaseAndDistinct)
{
    std::set<std::string> seen;
    for (int n = 1; n <= 132; ++n) {
        SCOPED_TRACE(n);
        std::string r = reasonText(n);
        // Linux assigns no error to these two numbers, so they take the numeric fallback, as in
        // "errno 41".
        if (n == 41 || n == 58) {
            EXPECT_EQ(r, "errno " + std::to_string(n));
            continue;
        }
        // Stops the test here, because r[0] of an empty string is the null character and would
        // pass the capital check below.
        ASSERT_FALSE(r.empty());
        // Looks at the first character only, since a reason may hold capitals further on, as
        // "stale NFS file handle" does.
        EXPECT_FALSE(r[0] >= 'A' && r[0] <= 'Z') << r;
        // insert() reports false in second when an earlier number already gave the same text.
        EXPECT_TRUE(seen.insert(r).second) << "repeated: " << r;
    }
}

} // namespace
