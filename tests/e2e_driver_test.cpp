// The dialogue and the end of a run, through the real executable.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decode.h"
#include "process.h"
#include "tempdir.h"

namespace {

TEST(Dialogue, BareEnterKeepsTheCurrentFolder)
{
    TempDir t;
    std::string dir = realPath(t.path());
    RunResult r = runTool(inDirWithInput(dir, "\n"));
    // The current folder is announced by its full path, although the answer was empty.
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, dir) + "Done!\n");
    EXPECT_EQ(r.err, NO_FILE_BAR);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(isDir(dir + "/qrcodes"));
}

TEST(Dialogue, AnswerRules)
{
    struct Case {
        const char* name;
        std::string input;
        std::string workingDir; // "" for the current folder
    };
    const Case cases[] = {
        {"cr lf is an empty answer", "\r\n", ""},
        {"cr lf ends the line", "data\r\n", "data"},
        {"only one cr belongs to the line end", "data\r\r\n", "data\r"},
        {"blanks kept", " data \n", " data "},
        {"blanks alone are a folder", "   \n", "   "},
        {"tabs kept", "\tdata\n", "\tdata"},
        {"no tilde expansion", "~/texts\n", "~/texts"},
        {"no variable expansion", "$HOME/texts\n", "$HOME/texts"},
        {"only the first line counts", "a\nb\n", "a"},
        {"a percent sign is no format", "%s%d%n\n", "%s%d%n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        std::string dir = realPath(t.path());
        RunResult r = runTool(inDirWithInput(dir, c.input));
        // The announcement repeats the answer as typed, while the folder on disk is found relative
        // to `dir`: "data\r\n" announces "data" and makes data/qrcodes below `dir`.
        std::string typed = c.workingDir.empty() ? dir : c.workingDir;
        EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, typed) + "Done!\n");
        EXPECT_EQ(r.exitCode, 0);
        std::string made = c.workingDir.empty() ? dir : dir + "/" + c.workingDir;
        EXPECT_TRUE(isDir(made + "/qrcodes")) << made;
        // `name` is a C string, so one side is made a std::string to compare the characters rather
        // than the pointers.
        if (c.name == std::string("only the first line counts")) {
            EXPECT_FALSE(exists(dir + "/b"));
        }
    }
}

TEST(Dialogue, LongAnswerIsReadWhole)
{
    // 10,000 bytes, beyond the reader's buffer: the folder creation then
    // fails on the path's length, and the path it names is longer than any
    // one buffer.
    TempDir t;
    std::string dir = realPath(t.path());
    std::string answer;
    // Each element is 99 letters and a slash, short enough for a file name, so the failure comes
    // from the length of the whole path. A hundred of them give exactly 10000 bytes.
    while (answer.size() < 10000)
        answer += std::string(99, 'd') + "/";
    answer.resize(10000);
    RunResult r = runTool(inDirWithInput(dir, answer + "\n"));
    std::string prefix = titleAndPrompt(dir) + "Could not create output folder: mkdir ";
    std::string suffix = ": file name too long";
    ASSERT_EQ(r.out.compare(0, prefix.size(), prefix), 0) << r.out.substr(0, 300);
    // Guards the subtractions below, which would wrap on a shorter output.
    ASSERT_GE(r.out.size(), prefix.size() + suffix.size());
    EXPECT_EQ(r.out.substr(r.out.size() - suffix.size()), suffix);
    std::string stopped = r.out.substr(prefix.size(), r.out.size() - prefix.size() - suffix.size());
    EXPECT_GT(stopped.size(), 4096U);
    // The message may name a leading part of the answer instead of all of it. The test accepts any
    // such part above 4096 bytes and does not fix where the walk stops.
    EXPECT_EQ(answer.compare(0, stopped.size(), stopped), 0);
    EXPECT_EQ(r.exitCode, 1);
}

// An answer of very many elements: the output folder's walk climbs through
// every one of them to the file at the top, and neither the stack nor the
// memory of the walk grows with their number.
TEST(Dialogue, AnswerOfManyElements)
{
    TempDir t;
    std::string dir = realPath(t.path());
    // With a plain file as the first element nothing can be made below it, so the error has to
    // name "f", the far end of the walk from the 100,001-byte answer.
    writeFile(dir + "/f", "a file, not a folder");
    std::string answer = "f";
    for (int i = 0; i < 50000; ++i)
        answer += "/a";
    RunOptions o = inDirWithInput(dir, answer + "\n");
    // A stack of 1 MiB leaves about 20 bytes for each of the 50,000 elements. A walk that recursed
    // once per element would overflow it and show up as a signal below.
    o.limits = {{RLIMIT_STACK, rlim_t{1} << 20}};
    RunResult r = runTool(o);
    EXPECT_EQ(r.out, titleAndPrompt(dir) + "Could not create output folder: mkdir f: not a directory");
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Dialogue, CurrentFolderFromPwd)
{
    TempDir t;
    std::string dir = realPath(t.path());
    makeDir(dir + "/real");
    makeDir(dir + "/other");
    makeSymlink(dir + "/real", dir + "/link");
    // Built on the resolved path, so that it holds no link and can be the expected text whenever
    // PWD is rejected.
    std::string real = dir + "/real";
    struct Case {
        const char* name;
        std::optional<std::string> pwd;
        std::string shown;
    };
    // PWD is shown only when it is absolute and leads to the folder the tool runs in, and then
    // exactly as spelled. In the other cases the resolved path appears.
    const Case cases[] = {
        {"a link to the folder is kept", dir + "/link", dir + "/link"},
        {"another folder is not believed", dir + "/other", real},
        {"a relative PWD is not believed", std::string("real"), real},
        {"an empty PWD is not believed", std::string(""), real},
        {"unset", std::nullopt, real},
        {"a missing folder is not believed", dir + "/gone", real},
        {"extra slashes and dots are kept", "/" + real + "/./", "/" + real + "/./"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o;
        o.cwd = real;
        // An empty optional stands for a variable that is not set, which differs from one set to
        // "".
        o.env["PWD"] = c.pwd;
        o.input = "\n";
        RunResult r = runTool(o);
        // A bare Enter takes over the folder in the spelling of the prompt, so `shown` is expected
        // in both places.
        EXPECT_EQ(r.out, titleAndPrompt(c.shown) + announce(0, c.shown) + "Done!\n");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(Dialogue, PromptShowsOddBytesUnchanged)
{
    TempDir t;
    // The percent signs would change if the path were used as a format, and the bytes FF and FE,
    // which valid UTF-8 does not contain, if it were cleaned up. The space after them also ends
    // the hex escape, which would otherwise swallow the "c".
    std::string dir = realPath(t.path()) + "/a%sb%d\xff\xfe c";
    makeDir(dir);
    RunResult r = runTool(inDirWithInput(dir, "\n"));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(0, dir) + "Done!\n");
}

TEST(Dialogue, AnswerCannotBeRead)
{
    TempDir t;
    std::string dir = realPath(t.path());
    struct Case {
        const char* name;
        RunOptions opts;
        std::string error;
    };
    RunOptions empty = inDirWithInput(dir, "");
    // Input that ends before a line feed is an error even though text was read, so "data" must not
    // be taken as the folder; the last check of the loop covers this.
    RunOptions partial = inDirWithInput(dir, "data");
    RunOptions closed = inDirWithInput(dir, "");
    closed.closeStdin = true;
    RunOptions folder = inDirWithInput(dir, "");
    folder.stdinPath = dir;
    const Case cases[] = {
        {"empty input", empty, "EOF"},
        {"no line feed", partial, "EOF"},
        {"standard input closed", closed, "read /dev/stdin: bad file descriptor"},
        {"standard input a folder", folder, "read /dev/stdin: is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runTool(c.opts);
        // The error text is the end of the output, with no line feed after it.
        EXPECT_EQ(r.out, titleAndPrompt(dir) + "Could not get current dir: " + c.error);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(exists(dir + "/qrcodes"));
        EXPECT_FALSE(exists(dir + "/data"));
    }
}

// Input without end and without a line feed: the answer grows until memory
// runs out, and that ends the run like a failed read rather than a crash.
TEST(Dialogue, EndlessAnswerRunsOutOfMemory)
{
#ifdef VELLICOR_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime cannot start under an address-space limit";
#endif
    TempDir t;
    std::string dir = realPath(t.path());
    RunOptions o = inDirWithInput(dir, "");
    // Yields zero bytes without end, and these count as data, so no line feed ever completes the
    // answer.
    o.stdinPath = "/dev/zero";
    // 256 MiB of address space, so that the growing answer hits a limit quickly and does not use
    // up the machine's memory.
    o.limits = {{RLIMIT_AS, rlim_t{256} << 20}};
    RunResult r = runTool(o);
    EXPECT_EQ(r.out, titleAndPrompt(dir) + "Could not get current dir: read /dev/stdin: cannot allocate memory");
    EXPECT_EQ(r.err, "");
    // Tells an orderly exit from an abort, which is how an uncaught allocation failure would end
    // the process.
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(exists(dir + "/qrcodes"));
}

TEST(Dialogue, CurrentFolderRemovedBeforeTheStart)
{
    TempDir t;
    std::string gone = t / "gone";
    makeDir(gone);
    RunOptions o;
    o.input = "\n";
    // The shell enters the folder, removes it and then becomes the tool through exec, so the tool
    // starts in a folder that is gone and the exit status is its own. The second "sh" fills $0,
    // which makes `gone` $1 and the executable $2.
    RunResult r = runProgram({"sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\"", "sh", gone, VELLICOR_BIN}, o);
    // Only the title precedes the error: the prompt shows the current folder, which could not be
    // found out.
    EXPECT_EQ(r.out, title() + "Could not get current working dir: getwd: no such file or directory");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Dialogue, CurrentFolderCannotBeExamined)
{
    // Searching the current folder is forbidden: root may do anything, so the
    // tool runs as an unprivileged user in a folder of that user's.
    TempDir t;
    std::string dir = t / "closed";
    makeDir(dir, 0755);
    // The script runs as that user, and chmod is allowed only to a folder's owner or to root.
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    RunOptions o;
    o.input = "\n";
    o.unprivileged = true;
    // The mode is cleared after cd, because entering the folder needs the very permission that is
    // taken away.
    RunResult r = runProgram({"sh", "-c", "cd \"$1\" && chmod 0 . && exec \"$2\"", "sh", dir, VELLICOR_BIN}, o);
    EXPECT_EQ(r.out, title() + "Could not get current working dir: stat .: permission denied");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Console, StdoutWithoutReaderEndsTheRunBySigpipe)
{
    // An ignored signal stays ignored across exec. The write then fails with EPIPE instead of
    // killing the process, and the run must still end by SIGPIPE.
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "started with SIGPIPE ignored" : "default SIGPIPE");
        TempDir t;
        std::string dir = realPath(t.path());
        RunOptions o = inDirWithInput(dir, "\n");
        o.stdoutReaderGone = true;
        o.ignoreSigpipe = ignored;
        RunResult r = runTool(o);
        EXPECT_EQ(r.termSignal, SIGPIPE);
        EXPECT_EQ(r.err, "");
        // The run ends before the output folder is made, so a lost reader leaves nothing behind.
        EXPECT_FALSE(exists(dir + "/qrcodes"));
    }
}

TEST(Console, StdoutOnAFullDeviceStillSucceeds)
{
    TempDir t;
    std::string dir = realPath(t.path());
    writeFile(dir + "/a.txt", "hello");
    RunOptions o = inDirWithInput(dir, "\n");
    // Writes to this device fail with "no space left". The messages are lost, so the image is what
    // shows that the work was done.
    o.stdoutPath = "/dev/full";
    RunResult r = runTool(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(decodeQrFile(dir + "/qrcodes/a.png"), "hello");
}

TEST(Run, StopsAtTheFirstFailingFile)
{
    // Three files, the second unreadable: the first image stays, the third
    // is never reached, and there is no "Done!".
    TempDir t;
    std::string dir = t / "texts";
    makeDir(dir, 0777);
    writeFile(dir + "/1.txt", "first");
    // Mode 0200 grants no read permission, which stops an ordinary user but not root; hence the
    // unprivileged run below.
    writeFile(dir + "/2.txt", "second", 0200);
    writeFile(dir + "/3.txt", "third");
    // Made beforehand and open to all, so that the unprivileged tool can put its images there.
    makeDir(dir + "/qrcodes", 0777);
    RunOptions o;
    o.cwd = dir;
    // Keeps the prompt in the spelling of `dir`, which has not been resolved here.
    o.env["PWD"] = dir;
    o.input = "\n";
    o.unprivileged = true;
    RunResult r = runTool(o);
    // Announces three files, since they are counted before the first is opened.
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(3, dir) + "Could not open file '" + dir + "/2.txt': open " + dir +
            "/2.txt: permission denied");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(decodeQrFile(dir + "/qrcodes/1.png"), "first");
    EXPECT_FALSE(exists(dir + "/qrcodes/2.png"));
    EXPECT_FALSE(exists(dir + "/qrcodes/3.png"));
}

TEST(Run, ListedPathIsQuotedAsItStands)
{
    TempDir t;
    std::string dir = realPath(t.path());
    // The empty file forces an error message that has to quote the path. Its quote mark and line
    // feed must appear unescaped.
    writeFile(dir + "/it's\nhere.txt", "");
    // With "." as the answer, the listed path carries no "./" in front.
    RunResult r = runTool(inDirWithInput(dir, ".\n"));
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(1, ".") +
            "Could not create qr code for file 'it's\nhere.txt': no data to encode");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(Run, EachFileBecomesAnImage)
{
    TempDir t;
    std::string dir = realPath(t.path());
    // The final line feed is content and must come back from the decoded image. The lower-case
    // text needs the byte mode of QR codes, while the other file's capitals and space also fit the
    // alphanumeric mode.
    writeFile(dir + "/b.txt", "second\n");
    writeFile(dir + "/a.txt", "HELLO WORLD");
    RunResult r = runTool(inDirWithInput(dir, "\n"));
    EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(2, dir) + "Done!\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(decodeQrFile(dir + "/qrcodes/a.png"), "HELLO WORLD");
    EXPECT_EQ(decodeQrFile(dir + "/qrcodes/b.png"), "second\n");
}

} // namespace
