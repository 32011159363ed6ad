// Text files becoming QR images, through the real executable: what each image
// is called, what it holds, how it is written, and what stops the run.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "decode.h"
#include "process.h"
#include "tempdir.h"

namespace {

// Replaces each "@" of `s` with `dir`.
std::string at(const std::string& dir, std::string s)
{
    for (size_t i = s.find('@'); i != std::string::npos; i = s.find('@', i + dir.size()))
        s.replace(i, 1, dir);
    return s;
}

// `n` bytes cycling through `alphabet`.
std::string cycle(const std::string& alphabet, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = alphabet[i % alphabet.size()];
    return s;
}

const std::string DIGITS = "0123456789";
// The alphanumeric class without its digits, so that no cheaper mode can
// take part of the content.
const std::string ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Every byte value that only byte mode carries: control bytes, NUL, lower
// case, the remaining punctuation and 0x80 to 0xFF.
std::string byteClassAlphabet()
{
    std::string s;
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        if (DIGITS.find(c) == std::string::npos && ALNUM.find(c) == std::string::npos)
            s += c;
    }
    return s;
}

// A 2048 x 2048 image that both decoders read back to exactly `content`.
void expectDecodedByBoth(const std::string& png, const std::string& content, bool zbarToo = true)
{
    SCOPED_TRACE(png);
    ASSERT_TRUE(exists(png));
    PngPixels img = readPngFile(png);
    EXPECT_EQ(img.width, 2048);
    EXPECT_EQ(img.height, 2048);
    EXPECT_EQ(decodeQr(img), std::optional<std::string>(content));
    if (zbarToo) {
        EXPECT_EQ(decodeQrZbar(png), std::optional<std::string>(content));
    }
}

std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

// The image takes the text file's name with its final ".txt" replaced, and
// nothing in the name is read as a path element.
TEST(Image, NamedAfterTheTextFile)
{
    struct Case {
        std::string text, image;
    };
    const Case cases[] = {
        {"a.txt", "a.png"},
        {"a.b.txt", "a.b.png"},
        {"x.txt.txt", "x.txt.png"},
        {".x.txt", ".x.png"},
        {".txt", ".png"},
        {"..txt", "..png"},
        {"...txt", "...png"},
    };
    TempDir t;
    const std::string dir = realPath(t.path());
    for (const auto& c : cases)
        writeFile(dir + "/" + c.text, "in " + c.text);
    // A link is named after itself and carries its target's content.
    writeFile(dir + "/target.data", "the target");
    makeSymlink("target.data", dir + "/link.txt");

    RunResult r = runTool(inDir(dir, "."));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(std::size(cases) + 1, ".") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    const std::string total = std::to_string(std::size(cases) + 1);
    EXPECT_NE(r.err.find("(" + total + "/" + total + ", "), std::string::npos) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');

    std::set<std::string> expected = {"link.png"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectDecodedByBoth(dir + "/qrcodes/" + c.image, "in " + c.text, false);
        expected.insert(c.image);
    }
    expectDecodedByBoth(dir + "/qrcodes/link.png", "the target", false);
    EXPECT_EQ(namesIn(dir + "/qrcodes"), expected);
    std::set<std::string> inDirNames = {"qrcodes", "target.data", "link.txt"};
    for (const auto& c : cases)
        inDirNames.insert(c.text);
    EXPECT_EQ(namesIn(dir), inDirNames);
}

// Contents of every class and of awkward bytes come back from both decoders
// exactly, line ends, NUL bytes and bytes that are no UTF-8 included.
TEST(Image, ContentIsCarriedByteForByte)
{
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    // zbar is slow per image, so it reads only the contents whose raw bytes a
    // decoder might take for text and convert.
    struct Case {
        const char* name;
        std::string content;
        bool zbar = false;
    };
    const Case cases[] = {
        {"digits", "0123456789"},
        {"one digit", "7"},
        {"alnum", "HELLO WORLD"},
        {"alnum punctuation", " $%*+-./:"},
        {"mixed classes", "ABC0123456789abc-XYZ 42\n"},
        {"final line feed", "hello, world\n", true},
        {"a line feed alone", "\n", true},
        {"a blank alone", " "},
        {"cr lf lines", "line one\r\nline two\r\n", true},
        {"a bare cr", "left\rright"},
        {"nul and high bytes", std::string("\x00\x01\x7f\x80\xfe\xff", 6), true},
        {"leading nul", std::string("\0abc", 4)},
        {"byte order mark kept",
            "\xef\xbb\xbf"
            "BOM",
            true},
        {"two-byte utf-8", "caf\xc3\xa9", true},
        {"no valid utf-8", "\xc3(\xa0\xff", true},
        {"every byte value", every, true},
    };
    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/texts");
    for (size_t i = 0; i < std::size(cases); ++i)
        writeFile(dir + "/texts/" + std::to_string(i) + ".txt", cases[i].content);

    RunResult r = runTool(inDir(dir, "texts"));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(std::size(cases), "texts") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string text = dir + "/texts/" + std::to_string(i) + ".txt";
        EXPECT_EQ(readFile(text), cases[i].content); // the text file is left alone
        expectDecodedByBoth(dir + "/texts/qrcodes/" + std::to_string(i) + ".png", cases[i].content, cases[i].zbar);
    }

    // A second run writes the same bytes again.
    std::vector<std::string> first;
    for (size_t i = 0; i < std::size(cases); ++i)
        first.push_back(readFile(dir + "/texts/qrcodes/" + std::to_string(i) + ".png"));
    r = runTool(inDir(dir, "texts"));
    EXPECT_EQ(r.exitCode, 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(readFile(dir + "/texts/qrcodes/" + std::to_string(i) + ".png"), first[i]) << cases[i].name;
}

// The largest content of each class fits the largest symbol; one character
// more does not; and past what a character count can state the encoder says
// so. A failed encoding leaves an earlier image of the name untouched.
TEST(Image, LengthLimits)
{
    const std::string bytes = byteClassAlphabet();
    struct Case {
        const char* name;
        std::string content;
        std::string err; // empty: the image is made
        bool zbar = false; // zbar is slow on the largest symbols; one is enough
    };
    const Case cases[] = {
        {"7089 digits", cycle(DIGITS, 7089), ""},
        {"7090 digits", cycle(DIGITS, 7090), "content too long to encode"},
        {"16383 digits", cycle(DIGITS, 16383), "content too long to encode"},
        {"16384 digits", cycle(DIGITS, 16384), "length too long to be represented"},
        {"4296 alphanumerics", cycle(ALNUM, 4296), ""},
        {"4297 alphanumerics", cycle(ALNUM, 4297), "content too long to encode"},
        {"8191 alphanumerics", cycle(ALNUM, 8191), "content too long to encode"},
        {"8192 alphanumerics", cycle(ALNUM, 8192), "length too long to be represented"},
        {"2953 bytes", cycle(bytes, 2953), "", true},
        {"2953 lower-case letters", cycle("abcdefghijklmnopqrstuvwxyz", 2953), ""},
        {"2954 bytes", cycle(bytes, 2954), "content too long to encode"},
        {"65535 bytes", cycle(bytes, 65535), "content too long to encode"},
        {"65536 bytes", cycle(bytes, 65536), "length too long to be represented"},
        {"65536 lower-case letters", cycle("abcdefghijklmnopqrstuvwxyz", 65536), "length too long to be represented"},
        {"empty", "", "no data to encode"},
    };
    const std::string oldImage = "an earlier image";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        writeFile(dir + "/big.txt", c.content);
        makeDir(dir + "/qrcodes");
        writeFile(dir + "/qrcodes/big.png", oldImage);
        RunResult r = runTool(inDir(dir, ""));
        if (c.err.empty()) {
            EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(1, dir) + "Done!\n");
            EXPECT_EQ(r.exitCode, 0);
            expectDecodedByBoth(dir + "/qrcodes/big.png", c.content, c.zbar);
        } else {
            EXPECT_EQ(r.out,
                titleAndPrompt(dir) + announce(1, dir) + "Could not create qr code for file '" + dir +
                    "/big.txt': " + c.err);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(readFile(dir + "/qrcodes/big.png"), oldImage);
        }
    }
}

// A text file that cannot be opened or read, or an image that cannot be
// opened: one message, and no image for that file.
TEST(Image, FileCannotBeReadOrImageCannotBeOpened)
{
    const std::string oldImage = "an earlier image";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> setup;
        std::string typed;
        bool unprivileged;
        std::string msg; // "@" stands for the temporary folder
        std::function<void(const std::string&)> after;
    };
    auto noImage = [](const std::string& d) { EXPECT_FALSE(exists(d + "/qrcodes/notes.png")); };
    auto oldImageKept = [&oldImage](const std::string& d) { EXPECT_EQ(readFile(d + "/qrcodes/notes.png"), oldImage); };
    const Case cases[] = {
        {"a folder named like a text file", [](const std::string& d) { makeDir(d + "/notes.txt"); }, ".", false,
            "Could not open file 'notes.txt': read notes.txt: is a directory", noImage},
        {"a link to a folder", [](const std::string& d) { makeDir(d + "/sub"), makeSymlink("sub", d + "/notes.txt"); },
            ".", false, "Could not open file 'notes.txt': read notes.txt: is a directory", noImage},
        {"a dangling link", [](const std::string& d) { makeSymlink("missing", d + "/notes.txt"); }, ".", false,
            "Could not open file 'notes.txt': open notes.txt: no such file or directory", noImage},
        {"a loop of links",
            [](const std::string& d) { makeSymlink("loop", d + "/notes.txt"), makeSymlink("notes.txt", d + "/loop"); },
            ".", false, "Could not open file 'notes.txt': open notes.txt: too many levels of symbolic links", noImage},
        {"a folder where the image goes",
            [](const std::string& d) {
                writeFile(d + "/notes.txt", "notes");
                makeDir(d + "/qrcodes");
                makeDir(d + "/qrcodes/notes.png");
                writeFile(d + "/qrcodes/notes.png/inside", "kept");
            },
            "", false, "Could not create qr code for file '@/notes.txt': open @/qrcodes/notes.png: is a directory",
            [](const std::string& d) {
                EXPECT_TRUE(isDir(d + "/qrcodes/notes.png"));
                EXPECT_EQ(namesIn(d + "/qrcodes/notes.png"), std::set<std::string>{"inside"});
                EXPECT_EQ(readFile(d + "/qrcodes/notes.png/inside"), "kept");
            }},
        {"an image the user may not write",
            [&oldImage](const std::string& d) {
                writeFile(d + "/notes.txt", "notes");
                makeDir(d + "/qrcodes", 0777);
                writeFile(d + "/qrcodes/notes.png", oldImage, 0644);
            },
            ".", true, "Could not create qr code for file 'notes.txt': open qrcodes/notes.png: permission denied",
            oldImageKept},
        {"an output folder the user may not write",
            [](const std::string& d) {
                writeFile(d + "/notes.txt", "notes");
                makeDir(d + "/qrcodes", 0755);
            },
            ".", true, "Could not create qr code for file 'notes.txt': open qrcodes/notes.png: permission denied",
            noImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        c.setup(dir);
        RunOptions o = inDir(dir, c.typed);
        o.unprivileged = c.unprivileged;
        RunResult r = runTool(o);
        EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(1, c.typed.empty() ? dir : c.typed) + at(dir, c.msg));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 1);
        c.after(dir);
    }
}

// A new image takes 0644 less the creation mask; an existing one keeps its
// bits, its inode and its other links, and is rewritten in place.
TEST(Image, PermissionBits)
{
    struct NewCase {
        mode_t umask, mode;
    };
    for (const NewCase c : {NewCase{022, 0644}, NewCase{077, 0600}, NewCase{027, 0640}, NewCase{0, 0644}}) {
        SCOPED_TRACE("umask " + std::to_string(c.umask));
        TempDir t;
        const std::string dir = realPath(t.path());
        writeFile(dir + "/a.txt", "new image");
        RunOptions o = inDir(dir, ".");
        o.umask = c.umask;
        RunResult r = runTool(o);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(fileMode(dir + "/qrcodes/a.png"), c.mode);
        expectDecodedByBoth(dir + "/qrcodes/a.png", "new image", false);
    }

    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/qrcodes");
    const mode_t kept[] = {0600, 0666, 0640};
    for (size_t i = 0; i < std::size(kept); ++i) {
        const std::string name = std::to_string(i);
        writeFile(dir + "/" + name + ".txt", "rewritten " + name);
        writeFile(dir + "/qrcodes/" + name + ".png", std::string(100000, 'x'), kept[i]);
        ASSERT_EQ(link((dir + "/qrcodes/" + name + ".png").c_str(), (dir + "/other" + name).c_str()), 0);
    }
    const ino_t before = inodeOf(dir + "/qrcodes/0.png");
    RunResult r = runTool(inDir(dir, "."));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(std::size(kept), ".") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(inodeOf(dir + "/qrcodes/0.png"), before);
    for (size_t i = 0; i < std::size(kept); ++i) {
        const std::string name = std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(fileMode(dir + "/qrcodes/" + name + ".png"), kept[i]);
        expectDecodedByBoth(dir + "/qrcodes/" + name + ".png", "rewritten " + name, false);
        EXPECT_EQ(readFile(dir + "/other" + name), readFile(dir + "/qrcodes/" + name + ".png"));
    }
}

// A link at the image path is followed: its target receives the image.
TEST(Image, LinkAtTheImagePathIsFollowed)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    writeFile(dir + "/a.txt", "through the link");
    makeDir(dir + "/qrcodes");
    writeFile(dir + "/elsewhere.png", "old");
    makeSymlink("../elsewhere.png", dir + "/qrcodes/a.png");
    RunResult r = runTool(inDir(dir, "."));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(1, ".") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/qrcodes/a.png"), "../elsewhere.png");
    expectDecodedByBoth(dir + "/elsewhere.png", "through the link");
}

// A full device under the second image: the first image stays, the third
// file is never handled, and the bar never finishes.
TEST(Image, FullFileSystem)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    writeFile(dir + "/1.txt", "first");
    writeFile(dir + "/2.txt", "second");
    writeFile(dir + "/3.txt", "third");
    makeDir(dir + "/qrcodes");
    makeSymlink("/dev/full", dir + "/qrcodes/2.png");
    RunResult r = runTool(inDir(dir, "."));
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(3, ".") +
            "Could not create qr code for file '2.txt': write qrcodes/2.png: no space left on device");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find('\n'), std::string::npos) << r.err;
    expectDecodedByBoth(dir + "/qrcodes/1.png", "first");
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/qrcodes/2.png"), "/dev/full");
    EXPECT_FALSE(exists(dir + "/qrcodes/3.png"));
}

// Many files under a small limit of open files: each file's handles are gone
// before the next, so the limit is never reached: a single handle kept per
// file would end the run within sixty files.
TEST(Image, ManyFilesUnderASmallOpenFileLimit)
{
    constexpr int FILES = 3000;
    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/texts");
    for (int i = 0; i < FILES; ++i)
        writeFile(dir + "/texts/" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    RunOptions o = inDir(dir, "texts");
    o.limits = {{RLIMIT_NOFILE, 64}};
    RunResult r = runTool(o);
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(FILES, "texts") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    const std::string total = std::to_string(FILES);
    EXPECT_NE(r.err.find("(" + total + "/" + total + ", "), std::string::npos);

    std::set<std::string> expected;
    for (int i = 0; i < FILES; ++i)
        expected.insert(std::to_string(i) + ".png");
    EXPECT_EQ(namesIn(dir + "/texts/qrcodes"), expected);
    for (int i = 0; i < FILES; i += 300)
        expectDecodedByBoth(dir + "/texts/qrcodes/" + std::to_string(i) + ".png", "file " + std::to_string(i), false);
    expectDecodedByBoth(
        dir + "/texts/qrcodes/" + std::to_string(FILES - 1) + ".png", "file " + std::to_string(FILES - 1));
}

} // namespace
