// Error values of every platform operation, and the one place that turns
// them into the text a fatal message ends with.
#pragma once

#include <string>

// An error in one of three forms:
//   operation on a path  "<word> <path>: <reason>"
//   query without a path "<word>: <reason>"
//   plain text           "<text>"
// The reason is the text of `errnum`, or `text` when it is set (for reasons
// that have no error number, such as "unexpected EOF").
struct Error {
    enum class Kind { None, Op, Query, Plain };
    Kind kind = Kind::None;
    std::string word;
    std::string path;
    int errnum = 0;
    std::string text;

    explicit operator bool() const { return kind != Kind::None; }
};

Error opError(std::string word, std::string path, int errnum);
Error opError(std::string word, std::string path, std::string reason);
Error queryError(std::string word, int errnum);
Error plainError(std::string text);

// The text of an error; empty for Kind::None.
std::string errorText(const Error& err);

// The lower-case reason text of a system error number. Numbers 1 to 132 have
// fixed texts independent of the C library and the locale, except 41 and 58,
// which like every other number read "errno <n>".
std::string reasonText(int errnum);
