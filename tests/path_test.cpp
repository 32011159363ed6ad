/*
 * Checks the three path helpers on plain strings, without touching the file system. Each test
 * walks a local table and puts the current input in the failure trace; since the checks are
 * EXPECTs, one wrong row does not hide the rows after it. The cleaned form is the common ground:
 * joining gives a clean path, and the typed-folder table runs all three helpers on the same input
 * to show that their answers fit together.
 */
#include <gtest/gtest.h>
#include <string>

#include "path.h"

namespace {

TEST(CleanPath, Table)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // A ".." cancels the name before it; in a relative path one with nothing left to cancel stays,
    // and directly under the root it disappears. So "a/b/../../../c" loses b, then a, and keeps
    // the third ".." to give "../c", while "/../x" gives "/x". The last row passes explicit
    // lengths because a string built from the bare literal would end at the embedded NUL.
    const Case cases[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"//", "/"},
        {"///", "/"},
        {"data", "data"},
        {"./data/", "data"},
        {"data/", "data"},
        {"data//", "data"},
        {"a//b/../c", "a/c"},
        {"a/./b/", "a/b"},
        {"a/././b", "a/b"},
        {"/../x", "/x"},
        {"/..", "/"},
        {"/../../x/..", "/"},
        {"//x/", "/x"},
        {"x/..", "."},
        {"x/../..", ".."},
        {"..", ".."},
        {"../", ".."},
        {"../../x", "../../x"},
        {"./../x", "../x"},
        {"a/b/../../..", ".."},
        {"a/b/../../../c", "../c"},
        {"a/../b/../c", "c"},
        {"../a/..", ".."},
        {"/a/b/c/../../..", "/"},
        // Names that only look like dot elements are ordinary names.
        {"...", "..."},
        {"a/.../b", "a/.../b"},
        {".x/..y/x.", ".x/..y/x."},
        // No character but the slash is special.
        {"data[1]/a*b/c?\\d/", "data[1]/a*b/c?\\d"},
        {std::string("a\0b/./c", 7), std::string("a\0b/c", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.in + "\"");
        EXPECT_EQ(cleanPath(c.in), c.out);
        // A clean path stays as it is.
        EXPECT_EQ(cleanPath(c.out), c.out);
    }
}

TEST(JoinPath, Table)
{
    struct Case {
        std::string a, b, out;
    };
    // The result is cleaned as a whole, so "a" and "../b" give "b". A leading slash in the second
    // part does not restart at the root: "a" and "/b/" give "a/b".
    const Case cases[] = {
        {"data", "qrcodes", "data/qrcodes"},
        {"data/", "qrcodes", "data/qrcodes"},
        {"/", "qrcodes", "/qrcodes"},
        {".", "qrcodes", "qrcodes"},
        {"x/..", "qrcodes", "qrcodes"},
        {"..", "qrcodes", "../qrcodes"},
        {"a", "../b", "b"},
        {"a", "/b/", "a/b"},
        {"/abs", "..", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.a + "\" + \"" + c.b + "\"");
        EXPECT_EQ(joinPath(c.a, c.b), c.out);
    }
}

// What a typed folder becomes: the output folder, the listed folder (the
// output folder without its last element, the cleaned typed folder) and the
// listed path of an entry a.txt (the listed folder and the name, cleaned).
TEST(TypedFolder, Table)
{
    struct Case {
        std::string typed, outPath, listed, file;
    };
    const Case cases[] = {
        {"data", "data/qrcodes", "data", "data/a.txt"},
        {"data/", "data/qrcodes", "data", "data/a.txt"},
        {"./data", "data/qrcodes", "data", "data/a.txt"},
        {"./data/", "data/qrcodes", "data", "data/a.txt"},
        {"/abs/x/", "/abs/x/qrcodes", "/abs/x", "/abs/x/a.txt"},
        {".", "qrcodes", ".", "a.txt"},
        {"x/..", "qrcodes", ".", "a.txt"},
        {"..", "../qrcodes", "..", "../a.txt"},
        {"a//b", "a/b/qrcodes", "a/b", "a/b/a.txt"},
        {"/", "/qrcodes", "/", "/a.txt"},
        {"/home/u", "/home/u/qrcodes", "/home/u", "/home/u/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        const std::string outPath = joinPath(c.typed, "qrcodes");
        EXPECT_EQ(outPath, c.outPath);
        EXPECT_EQ(baseName(outPath), "qrcodes");
        EXPECT_EQ(cleanPath(c.typed), c.listed);
        // Joining onto the folder "." must leave no "./" in front, so the listed path there is
        // just "a.txt".
        EXPECT_EQ(joinPath(c.listed, "a.txt"), c.file);
    }
}

TEST(BaseName, Table)
{
    struct Case {
        std::string in, out;
    };
    // Trailing slashes are ignored before the last element is taken, so "data//sub//" gives "sub".
    // A backslash does not separate elements.
    const Case cases[] = {
        {"", "."},
        {"/", "/"},
        {"///", "/"},
        {"a.txt", "a.txt"},
        {"data/a.txt", "a.txt"},
        {"/abs/x/a.b.txt", "a.b.txt"},
        {"/a.txt", "a.txt"},
        {"data/sub/", "sub"},
        {"data//sub//", "sub"},
        {"./.txt", ".txt"},
        {"data[1]/a*b.txt", "a*b.txt"},
        {"a\\b.txt", "a\\b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.in + "\"");
        EXPECT_EQ(baseName(c.in), c.out);
    }
}

} // namespace
