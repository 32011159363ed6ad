// Faults from outside the tool, through the real executable: a file system
// that fills up or is read-only, text files that change while the tool runs,
// and a standard error that cannot be written. Each ends with its exact
// message and status, and the images written before the fault stay whole.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "decode.h"
#include "process.h"
#include "tempdir.h"

namespace {

// The text file `name`.txt in `dir`, and its image in `dir`'s output folder.
std::string textIn(const std::string& dir, const std::string& name) { return dir + "/" + name + ".txt"; }
std::string imageIn(const std::string& dir, const std::string& name) { return dir + "/qrcodes/" + name + ".png"; }

// Texts near the largest symbol, so that each image takes several pages of a
// file system and one can be sized to hold some images but not all.
std::string bulkyText(unsigned seed)
{
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    unsigned x = seed * 2654435761U + 1;
    while (s.size() < 2900) {
        x = x * 1103515245U + 12345U;
        s += alphabet[(x >> 16) % (sizeof alphabet - 1)];
    }
    return s;
}

// ---------------------------------------------------------------------------
// Mounted file systems

// The status of a mount script whose own set-up failed (its "exit 97"), told
// apart from the tool's 0 and 1.
constexpr int SETUP_FAILED = 97;

const char* const NO_MOUNTS = "mounting is not permitted here (needs root with CAP_SYS_ADMIN and unshare(1))";

// Runs `script` under sh in a mount namespace of its own. Whatever it mounts
// is private to it and goes away when it ends, also when a test is
// interrupted, so nothing is ever left mounted on the host; the scripts
// unmount at the end all the same.
RunResult runInMountNamespace(const std::string& script, const std::vector<std::string>& args, const RunOptions& o)
{
    std::vector<std::string> argv = {"unshare", "--mount", "--", "sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, o);
}

bool mountsPermitted()
{
    static const bool permitted = [] {
        TempDir t;
        RunResult r = runInMountNamespace(
            "mount -t tmpfs -o size=4k tmpfs \"$1\" 2>/dev/null && umount \"$1\"", {t.path()}, RunOptions{});
        return r.exitCode == 0;
    }();
    return permitted;
}

// The tool's sizes of the images of `texts`, from a run on an ordinary folder.
std::vector<size_t> imageSizes(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& texts)
{
    makeDir(dir);
    for (const auto& [name, content] : texts)
        writeFile(textIn(dir, name), content);
    RunResult r = runTool(inDir(dir, "."));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<size_t> sizes;
    sizes.reserve(texts.size());
    for (const auto& [name, content] : texts)
        sizes.push_back(readFile(imageIn(dir, name)).size());
    return sizes;
}

TEST(FullFileSystem, ImageWriteRunsOutOfSpace)
{
    if (!mountsPermitted())
        GTEST_SKIP() << NO_MOUNTS;
    TempDir t;
    const std::string dir = realPath(t.path());
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"a", bulkyText(1)}, {"b", bulkyText(2)}, {"c", bulkyText(3)}};
    const std::vector<size_t> sizes = imageSizes(dir + "/reference", texts);

    // Room for the three texts and the first two images whole, and for about
    // half of the third: its write begins, then runs out of space.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto pages = [page](size_t bytes) { return (bytes + page - 1) / page; };
    size_t room = 0;
    for (const auto& [name, content] : texts)
        room += pages(content.size());
    room += pages(sizes[0]) + pages(sizes[1]) + pages(sizes[2]) / 2;
    ASSERT_GE(pages(sizes[2]), 2U) << "the third image must span pages for a write to fail partway";

    makeDir(dir + "/source");
    for (const auto& [name, content] : texts)
        writeFile(textIn(dir + "/source", name), content);
    const std::string mounted = dir + "/texts";
    makeDir(mounted);
    makeDir(dir + "/result");
    // The images live on the small file system, which goes with the
    // namespace: they are copied out before it ends.
    const std::string script = "mount -t tmpfs -o size=\"$2\" tmpfs \"$1\" || exit 97\n"
                               "cp \"$3\"/*.txt \"$1\"/ || exit 97\n"
                               "\"$4\"\n"
                               "rc=$?\n"
                               "cp -R \"$1\"/qrcodes \"$5\"/ || exit 97\n"
                               "umount \"$1\" || exit 97\n"
                               "exit $rc\n";
    RunResult r = runInMountNamespace(script,
        {mounted, std::to_string(room * page), dir + "/source", VELLICOR_BIN, dir + "/result"}, inDir(dir, mounted));
    ASSERT_NE(r.exitCode, SETUP_FAILED) << r.err;
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(3, mounted) + "Could not create qr code for file '" + mounted +
            "/c.txt': write " + mounted + "/qrcodes/c.png: no space left on device");
    EXPECT_EQ(r.exitCode, 1);
    expectImageOf(dir + "/result/qrcodes/a.png", texts[0].second);
    expectImageOf(dir + "/result/qrcodes/b.png", texts[1].second);
}

TEST(FullFileSystem, NoRoomForTheOutputFolder)
{
    // A file system without a free inode: the output folder cannot be made.
    if (!mountsPermitted())
        GTEST_SKIP() << NO_MOUNTS;
    TempDir t;
    const std::string dir = realPath(t.path());
    const std::string texts = dir + "/texts";
    makeDir(texts);
    const std::string script = "mount -t tmpfs -o size=64k,nr_inodes=1 tmpfs \"$1\" || exit 97\n"
                               "\"$2\"\n"
                               "rc=$?\n"
                               "umount \"$1\" || exit 97\n"
                               "exit $rc\n";
    RunResult r = runInMountNamespace(script, {texts, VELLICOR_BIN}, inDir(dir, texts));
    ASSERT_NE(r.exitCode, SETUP_FAILED) << r.err;
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + "Could not create output folder: mkdir " + texts + "/qrcodes: no space left on device");
    EXPECT_EQ(r.exitCode, 1);
}

// The folder named first is bound onto itself read-only for the tool's run.
const char* const READ_ONLY_RUN = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 97\n"
                                  "\"$2\"\n"
                                  "rc=$?\n"
                                  "umount \"$1\" || exit 97\n"
                                  "exit $rc\n";

TEST(ReadOnlyFileSystem, OutputFolderCannotBeMade)
{
    if (!mountsPermitted())
        GTEST_SKIP() << NO_MOUNTS;
    struct Case {
        const char* name;
        std::string typed; // inside the read-only folder
        std::string failing; // the folder whose creation fails
    };
    const Case cases[] = {
        {"the output folder itself", "", "qrcodes"},
        {"the topmost missing folder above it", "/new/texts", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        const std::string ro = dir + "/ro";
        makeDir(ro);
        writeFile(ro + "/a.txt", "hello");
        RunResult r = runInMountNamespace(READ_ONLY_RUN, {ro, VELLICOR_BIN}, inDir(dir, ro + c.typed));
        ASSERT_NE(r.exitCode, SETUP_FAILED) << r.err;
        EXPECT_EQ(r.out,
            titleAndPrompt(dir) + "Could not create output folder: mkdir " + ro + "/" + c.failing +
                ": read-only file system");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(exists(ro + "/" + c.failing));
    }
}

TEST(ReadOnlyFileSystem, ImagesCannotBeWritten)
{
    // The output folder stands, from an earlier run, on a read-only file
    // system: the first image cannot be opened, and the earlier image of that
    // name is left as it was.
    if (!mountsPermitted())
        GTEST_SKIP() << NO_MOUNTS;
    TempDir t;
    const std::string dir = realPath(t.path());
    const std::string texts = dir + "/texts";
    makeDir(texts);
    writeFile(texts + "/a.txt", "earlier");
    ASSERT_EQ(runTool(inDir(dir, texts)).exitCode, 0);
    const std::string earlier = readFile(texts + "/qrcodes/a.png");
    writeFile(texts + "/a.txt", "later");
    writeFile(texts + "/b.txt", "second");

    RunResult r = runInMountNamespace(READ_ONLY_RUN, {texts + "/qrcodes", VELLICOR_BIN}, inDir(dir, texts));
    ASSERT_NE(r.exitCode, SETUP_FAILED) << r.err;
    EXPECT_EQ(r.out,
        titleAndPrompt(dir) + announce(2, texts) + "Could not create qr code for file '" + texts + "/a.txt': open " +
            texts + "/qrcodes/a.png: read-only file system");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFile(texts + "/qrcodes/a.png"), earlier);
    expectImageOf(texts + "/qrcodes/a.png", "earlier");
    EXPECT_FALSE(exists(texts + "/qrcodes/b.png"));
}

// ---------------------------------------------------------------------------
// Text files that change while the tool runs

// Runs the tool over a folder whose first listed entry is the named pipe
// `fifo`, and calls `meanwhile` once the tool has read `content` from it.
//
// This orders the change after the listing and before the next file's turn
// without any timing: the tool reads its files only after listing them all,
// and it cannot go on to the next file before the pipe has given its end of
// input, which comes only when the writer here closes it, after `meanwhile`
// has returned. (Delaying a system call with strace and acting in that window
// was the alternative; it depends on the machine's speed.)
RunResult runWithPipeFirst(
    const std::string& fifo, const std::string& content, const std::function<void()>& meanwhile, const RunOptions& o)
{
    // Opened for reading and writing, the pipe neither waits for the tool nor
    // ends its input before this side closes it; the content waits in it.
    const int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << fifo;
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    std::atomic<bool> finished{false};
    std::atomic<bool> drained{false};
    std::thread writer([&] {
        // The tool has read the content once the pipe holds nothing. The
        // polling only waits; it decides nothing, and gives up when the run
        // ends without reading.
        int pending = 1;
        while (!finished && ioctl(fd, FIONREAD, &pending) == 0 && pending > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (pending == 0) {
            drained = true;
            meanwhile();
        }
        close(fd);
    });
    RunResult r = runTool(o);
    finished = true;
    writer.join();
    EXPECT_TRUE(drained) << "the tool never read the pipe";
    return r;
}

TEST(ChangesDuringTheRun, FileGoneOrUnreadableBeforeItsTurn)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool unprivileged; // root would read the file whatever its mode
        std::string reason;
    };
    const Case cases[] = {
        {"removed", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, false, "no such file or directory"},
        {"made unreadable", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0), 0); }, true, "permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        const std::string texts = dir + "/texts";
        makeDir(texts, 0777);
        const std::string fifo = texts + "/1.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
        writeFile(texts + "/2.txt", "second");
        writeFile(texts + "/3.txt", "third");
        RunOptions o = inDir(dir, "texts");
        o.unprivileged = c.unprivileged;
        RunResult r = runWithPipeFirst(
            fifo, "from the pipe", [&] { c.change(texts + "/2.txt"); }, o);
        EXPECT_EQ(r.out,
            titleAndPrompt(dir) + announce(3, "texts") +
                "Could not open file 'texts/2.txt': open texts/2.txt: " + c.reason);
        EXPECT_EQ(r.exitCode, 1);
        expectImageOf(texts + "/qrcodes/1.png", "from the pipe");
        EXPECT_FALSE(exists(texts + "/qrcodes/2.png"));
        EXPECT_FALSE(exists(texts + "/qrcodes/3.png"));
    }
}

// ---------------------------------------------------------------------------
// Standard error

TEST(StandardError, UnwritableBarIsIgnored)
{
    struct Case {
        const char* name;
        std::function<void(RunOptions&)> setup;
    };
    const Case cases[] = {
        // The tool's own descriptors then take the number 2: the bar must
        // not write into a text file or an image through it.
        {"closed", [](RunOptions& o) { o.closeStderr = true; }},
        {"on a full device", [](RunOptions& o) { o.stderrPath = "/dev/full"; }},
    };
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"a", "first"}, {"b", "second\n"}, {"c", bulkyText(4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string dir = realPath(t.path());
        for (const auto& [name, content] : texts)
            writeFile(textIn(dir, name), content);
        RunOptions o = inDir(dir, ".");
        c.setup(o);
        RunResult r = runTool(o);
        EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(3, ".") + "Done!\n");
        EXPECT_EQ(r.exitCode, 0);
        for (const auto& [name, content] : texts) {
            EXPECT_EQ(readFile(textIn(dir, name)), content);
            expectImageOf(imageIn(dir, name), content);
        }
    }
}

TEST(StandardError, PipeWithoutReaderEndsTheRunBySigpipe)
{
    // The bar draws first at creation when there is no file, else at the
    // last file's advance, after its image is written.
    for (bool ignored : {false, true}) {
        for (size_t files : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(std::string(ignored ? "started with SIGPIPE ignored, " : "default SIGPIPE, ") +
                std::to_string(files) + " file(s)");
            TempDir t;
            const std::string dir = realPath(t.path());
            if (files == 1)
                writeFile(dir + "/a.txt", "only");
            RunOptions o = inDir(dir, ".");
            o.stderrReaderGone = true;
            o.ignoreSigpipe = ignored;
            RunResult r = runTool(o);
            EXPECT_EQ(r.termSignal, SIGPIPE);
            EXPECT_EQ(r.out, titleAndPrompt(dir) + announce(files, "."));
            EXPECT_TRUE(isDir(dir + "/qrcodes"));
            if (files == 1)
                expectImageOf(dir + "/qrcodes/a.png", "only");
        }
    }
}

} // namespace
