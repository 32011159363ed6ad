// The output folder and the list of text files, through the real executable.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Each typed folder makes its output folder where the lexical clean puts it,
// and its text file a.txt becomes the image a.png inside it.
TEST(OutputFolder, TypedFolders)
{
    struct Case {
        std::string typed; // "@" stands for the temporary folder
        std::string run; // where the tool runs, inside the temporary folder
        std::string textDir; // where a.txt stands, inside it
        std::string outPath; // where the images go, inside it
    };
    const Case cases[] = {
        {"data", "", "data", "data/qrcodes"},
        {"data/", "", "data", "data/qrcodes"},
        {"./data", "", "data", "data/qrcodes"},
        {"./data/", "", "data", "data/qrcodes"},
        {"@/abs/x/", "", "abs/x", "abs/x/qrcodes"},
        {".", "", "", "qrcodes"},
        {"x/..", "", "", "qrcodes"}, // x need not exist: nothing is looked up
        {"..", "sub", "", "qrcodes"},
        {"a//b", "", "a/b", "a/b/qrcodes"},
        {"", "", "", "qrcodes"},
        // A ".." takes the element before it away even where that is a link.
        {"link/../data", "", "data", "data/qrcodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        TempDir t;
        const std::string base = realPath(t.path());
        std::filesystem::create_directories(base + "/" + c.textDir);
        std::filesystem::create_directories(base + "/" + c.run);
        std::filesystem::create_directories(base + "/elsewhere/deep");
        makeSymlink("elsewhere/deep", base + "/link");
        const std::string content = "typed " + c.typed;
        writeFile(base + "/" + c.textDir + "/a.txt", content);

        const std::string cwd = c.run.empty() ? base : base + "/" + c.run;
        const std::string typed = at(base, c.typed);
        RunResult r = runTool(inDir(cwd, typed));
        EXPECT_EQ(r.out, titleAndPrompt(cwd) + announce(1, typed.empty() ? cwd : typed) + "Done!\n");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(isDir(base + "/" + c.outPath));
        expectImageOf(base + "/" + c.outPath + "/a.png", content);
        EXPECT_FALSE(exists(base + "/elsewhere/data"));
    }
}

// The root as the working folder: the tool runs inside a folder made its
// root, so that nothing lands in the real one. The tool is one static
// executable, so it runs there without anything else.
TEST(OutputFolder, RootFolder)
{
    REQUIRE_STATIC_TOOL();
    TempDir t;
    const std::string root = realPath(t.path());
    std::filesystem::copy_file(VELLICOR_BIN, root + "/vellicor-generate");
    writeFile(root + "/a.txt", "at the root");
    RunOptions o;
    o.env["PWD"] = "/";
    o.input = "/\n";
    std::vector<std::string> argv = {"chroot", root, "/vellicor-generate"};
    if (geteuid() != 0)
        argv.insert(argv.begin(), {"unshare", "-r"});
    RunResult r = runProgram(argv, o);
    EXPECT_EQ(r.out, titleAndPrompt("/") + announce(1, "/") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    expectImageOf(root + "/qrcodes/a.png", "at the root");
}

TEST(OutputFolder, MissingFolderIsMadeWithItsParents)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    RunResult r = runTool(inDir(dir, "new/deeper/texts"));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, "new/deeper/texts") + "Done!\n");
    EXPECT_EQ(r.err, NO_FILE_BAR);
    EXPECT_EQ(r.exitCode, 0);
    for (const char* p : {"new", "new/deeper", "new/deeper/texts", "new/deeper/texts/qrcodes"}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(isDir(dir + "/" + p));
        EXPECT_EQ(fileMode(dir + "/" + p), 0755u);
    }
}

TEST(OutputFolder, NoTextFile)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/data");
    for (const char* name : {"a.TXT", "notes.txt.bak", "txt", "a.tx"})
        writeFile(dir + "/data/" + name, "x");
    RunResult r = runTool(inDir(dir, "data"));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, "data") + "Done!\n");
    EXPECT_EQ(r.err, NO_FILE_BAR);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(isDir(dir + "/data/qrcodes"));
}

// The announcement shows the folder as typed; the listed paths, seen in the
// messages, are cleaned.
TEST(OutputFolder, AnnouncementShowsTheFolderAsTyped)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/data");
    writeFile(dir + "/data/a.txt", "first");
    writeFile(dir + "/data/b.txt", "second");
    RunResult r = runTool(inDir(dir, "./data/"));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(2, "./data/") + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    expectImageOf(dir + "/data/qrcodes/a.png", "first");
    expectImageOf(dir + "/data/qrcodes/b.png", "second");

    makeDir(dir + "/data/c.txt");
    r = runTool(inDir(dir, "./data/"));
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(3, "./data/") +
            "Could not open file 'data/c.txt': read data/c.txt: is a directory");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(OutputFolder, CannotBeMade)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> setup;
        std::string typed; // "@" stands for the temporary folder
        bool unprivileged;
        std::string err;
    };
    const Case cases[] = {
        {"a regular file named qrcodes",
            [](const std::string& d) { makeDir(d + "/data"), writeFile(d + "/data/qrcodes", "x"); }, "data", false,
            "mkdir data/qrcodes: not a directory"},
        {"the typed folder a regular file", [](const std::string& d) { writeFile(d + "/notes.txt", "x"); }, "notes.txt",
            false, "mkdir notes.txt: not a directory"},
        {"a dangling link named qrcodes",
            [](const std::string& d) { makeDir(d + "/data"), makeSymlink("missing", d + "/data/qrcodes"); }, "data",
            false, "mkdir data/qrcodes: file exists"},
        {"a folder the user may not write to", [](const std::string& d) { makeDir(d + "/data", 0555); }, "data", true,
            "mkdir data/qrcodes: permission denied"},
        {"missing folders under one the user may not write to", [](const std::string& d) { makeDir(d + "/srv", 0555); },
            "@/srv/new/texts", true, "mkdir @/srv/new: permission denied"},
        {"the typed text as written in the error", [](const std::string& d) { writeFile(d + "/notes.txt", "x"); },
            "./notes.txt//", false, "mkdir notes.txt: not a directory"},
        {"a zero byte in the folder's name", [](const std::string&) {}, std::string("da\0ta", 5), false,
            std::string("mkdir da\0ta: invalid argument", 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        c.setup(dir);
        RunOptions o = inDir(dir, at(dir, c.typed));
        o.unprivileged = c.unprivileged;
        RunResult r = runTool(o);
        EXPECT_EQ(r.out, titleAndPrompt(dir) + "Could not create output folder: " + at(dir, c.err));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 1);
    }
}

// Nothing but the path is acted on: no folder named after the text before
// the zero byte appears, and none under an unwritable one.
TEST(OutputFolder, FailureCreatesNothingStray)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    RunResult r = runTool(inDir(dir, std::string("da\0ta", 5)));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(exists(dir + "/da"));
    EXPECT_FALSE(exists(dir + "/qrcodes"));
}

// Folders whose names a shell pattern would read otherwise, each beside a
// folder that such a pattern would match instead.
TEST(OutputFolder, NoCharacterOfTheFolderIsSpecial)
{
    struct Case {
        std::string folder, decoy;
    };
    const Case cases[] = {
        {"data[1]", "data1"},
        {"a*b", "axxb"},
        {"a\\b", "ab"},
        {"a?", "ax"},
        {"[ab]", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir t;
        const std::string dir = realPath(t.path());
        makeDir(dir + "/" + c.folder);
        makeDir(dir + "/" + c.decoy);
        writeFile(dir + "/" + c.folder + "/a.txt", "in " + c.folder);
        writeFile(dir + "/" + c.decoy + "/decoy.txt", "decoy");
        RunResult r = runTool(inDir(dir, c.folder));
        EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(1, c.folder) + "Done!\n");
        EXPECT_EQ(r.exitCode, 0);
        expectImageOf(dir + "/" + c.folder + "/qrcodes/a.png", "in " + c.folder);
        EXPECT_FALSE(exists(dir + "/" + c.decoy + "/qrcodes"));
    }
}

// A folder that may be written to and entered but not read: the output
// folder is made, and nothing is listed.
TEST(OutputFolder, UnreadableFolderListsNothing)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/data", 0733);
    writeFile(dir + "/data/a.txt", "x");
    RunOptions o = inDir(dir, "data");
    o.unprivileged = true;
    RunResult r = runTool(o);
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, "data") + "Done!\n");
    EXPECT_EQ(r.err, NO_FILE_BAR);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(isDir(dir + "/data/qrcodes"));
    EXPECT_FALSE(exists(dir + "/data/qrcodes/a.png"));
}

// A failure while the entries are read keeps the names read before it. The
// failure is injected into the second read of the folder; the folder holds
// more names than one read delivers. Every entry is a folder, so the first
// listed one ends the run at once.
TEST(OutputFolder, ListingFailsPartway)
{
    REQUIRE_STATIC_TOOL();
    TempDir t;
    const std::string dir = realPath(t.path());
    makeDir(dir + "/data");
    constexpr int ENTRIES = 2000;
    for (int i = 0; i < ENTRIES; ++i)
        makeDir(dir + "/data/entry-with-a-rather-long-name-" + std::to_string(i) + ".txt");

    struct Case {
        const char* when;
        bool some;
    };
    for (const Case c : {Case{"1", false}, Case{"2", true}}) {
        SCOPED_TRACE(std::string("failing read ") + c.when);
        RunOptions o = inDir(dir, "data");
        o.prefix = {"strace", "-f", "-o", "/dev/null", "-e", "trace=getdents64", "-e",
            std::string("inject=getdents64:error=EIO:when=") + c.when};
        RunResult r = runProgram({VELLICOR_BIN}, o);
        const std::string head = titleAndPrompt(dir) + "Generating ";
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        const size_t count = std::stoul(r.out.substr(head.size()));
        if (!c.some) {
            EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, "data") + "Done!\n");
            EXPECT_EQ(r.exitCode, 0);
            continue;
        }
        EXPECT_GT(count, 0u);
        EXPECT_LT(count, size_t{ENTRIES});
        const std::string lead = announce(count, "data") + "Could not open file '";
        const std::string rest = r.out.substr(head.size() - std::string("Generating ").size());
        ASSERT_EQ(rest.substr(0, lead.size()), lead);
        const std::string file = rest.substr(lead.size(), rest.find('\'', lead.size()) - lead.size());
        EXPECT_EQ(file.substr(0, 5), "data/");
        EXPECT_EQ(
            rest.substr(lead.size()), std::string(file).append("': read ").append(file).append(": is a directory"));
        EXPECT_EQ(r.exitCode, 1);
    }
}

// Entries that are no regular files are read in bounded time: a named pipe
// without a writer gives an empty content, and a device without end gives
// more content than any QR code holds.
TEST(OutputFolder, EndlessAndEmptyEntriesDoNotHang)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> setup;
        std::string err;
    };
    const Case cases[] = {
        {"a pipe without a writer", [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/a.txt").c_str(), 0644), 0); },
            "Could not create qr code for file 'a.txt': no data to encode"},
        {"a link to a device without end", [](const std::string& d) { makeSymlink("/dev/zero", d + "/a.txt"); },
            "Could not create qr code for file 'a.txt': length too long to be represented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        c.setup(dir);
        RunResult r = runTool(inDir(dir, "."));
        EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(1, ".") + c.err);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(exists(dir + "/qrcodes/a.png"));
    }
}

// An image beyond the file-size limit is reported like any failed write; the
// limit's signal does not end the run.
TEST(OutputFolder, ImageBeyondTheFileSizeLimit)
{
    TempDir t;
    const std::string dir = realPath(t.path());
    writeFile(dir + "/a.txt", "hello");
    RunOptions o = inDir(dir, ".");
    o.limits = {{RLIMIT_FSIZE, 1000}};
    RunResult r = runTool(o);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(1, ".") +
            "Could not create qr code for file 'a.txt': write qrcodes/a.png: file too large");
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace

// The bar takes its width from the terminal on standard input, whatever
// standard error is; beyond 200 columns it falls back to 80. A terminal and
// a file on standard error receive the same bytes.
TEST(OutputFolder, BarWidthFromTheTerminalOnStandardInput)
{
    auto noFileLine = [](int width) {
        return "\r\r\r   0% |" + std::string(static_cast<size_t>(width - 32), ' ') + "| (0/0, 0 it/min) [0s:0s]\n";
    };
    struct Case {
        int columns;
        int width;
    };
    for (const Case c : {Case{200, 200}, Case{201, 80}, Case{120, 120}}) {
        SCOPED_TRACE(c.columns);
        TempDir t;
        const std::string dir = realPath(t.path());
        RunOptions o = inDir(dir, "");
        o.ptyColumns = c.columns;
        o.stderrPath = dir + "/stderr";
        RunResult toFile = runTool(o);
        EXPECT_EQ(toFile.out, titleAndPrompt(dir) + announce(0, dir) + "Done!\n");
        EXPECT_EQ(toFile.exitCode, 0);
        EXPECT_EQ(readFile(dir + "/stderr"), noFileLine(c.width));

        o.stderrPath.clear();
        o.stderrToPty = true;
        RunResult toTerminal = runTool(o);
        EXPECT_EQ(toTerminal.exitCode, 0);
        EXPECT_EQ(toTerminal.tty, readFile(dir + "/stderr"));
    }
}
