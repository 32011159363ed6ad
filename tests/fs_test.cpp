/*
 * Tests the folder, listing, reading and writing functions of fs.h against the real file system. A
 * test builds its entries in a fresh TempDir, makes the call, and checks errorText of the result,
 * where an empty text means success, or the entries left behind. Cases that depend on the user,
 * the working or root folder, resource limits or a possible hang go through inChild, which forks,
 * applies a ChildSetup and pipes one string back. Error tables write the temporary folder as "@",
 * which at() expands, because its path is known only at run time.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "errtext.h"
#include "fs.h"
#include "sys.h"
#include "tempdir.h"

namespace {

constexpr uid_t NOBODY = 65534;

// What inChild changes in the child before it calls the function. A default value changes nothing,
// and an empty string skips its step. With both folders set, cwd is looked up inside the new root,
// because the chroot comes first.
struct ChildSetup {
    bool unprivileged = false; // run as uid/gid 65534 without groups
    std::string cwd; // chdir here first
    std::string root; // chroot here first (in a user namespace when not root)
};

ChildSetup asIs() { return {}; }
ChildSetup unprivileged(std::string cwd = {})
{
    ChildSetup s;
    s.unprivileged = true;
    s.cwd = std::move(cwd);
    return s;
}
ChildSetup inFolder(std::string cwd, bool asUnprivileged = false)
{
    ChildSetup s;
    s.unprivileged = asUnprivileged;
    s.cwd = std::move(cwd);
    return s;
}
ChildSetup underRoot(std::string root)
{
    ChildSetup s;
    s.root = std::move(root);
    return s;
}

// An exit leaves termSignal at 0, and a death by signal leaves exitCode at -1. Exit code 0 means
// that the text was sent, 126 that the setup failed, 125 that writing to the pipe failed.
struct ChildResult {
    std::string out; // what the function returned
    int exitCode = -1;
    int termSignal = 0;
};

// Runs `fn` in a forked process set up as asked and hands back the text it
// returns. Permission failures need a process the kernel does not exempt,
// and chroot and chdir must not leak into the other tests. An alarm turns a
// hang into a failure.
ChildResult inChild(const ChildSetup& setup, const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    // The child works on a copy of the test's memory, so `fn` can read captured variables, but
    // what it changes in them stays in the child. Only the text sent through the pipe and the exit
    // status come back.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(20);
        auto die = [&](const char* what) {
            // The message takes the same pipe as a result would, so a failed setup can be read in
            // `out`.
            std::string msg = std::string("setup failed: ") + what + ": " + std::strerror(errno);
            (void)!write(fds[1], msg.data(), msg.size());
            // _exit skips the exit handlers and the stdio buffers copied from the test process,
            // which would otherwise run or be flushed a second time.
            _exit(126);
        };
        if (!setup.root.empty()) {
            // chroot needs privilege. A process that is not root gets it by entering a new user
            // namespace, in which it holds the capabilities.
            if (geteuid() != 0 && unshare(CLONE_NEWUSER) != 0)
                die("unshare");
            if (chroot(setup.root.c_str()) != 0)
                die("chroot");
            // chroot leaves the working folder where it was, outside the new root, so relative
            // paths would still lead there without this step.
            if (chdir("/") != 0)
                die("chdir /");
        }
        if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0)
            die("chdir");
        // Privileges go last, because chroot needs them and cwd may lie behind folders closed to
        // uid 65534. A test run that is not root has nothing to drop and keeps its own user.
        if (setup.unprivileged && geteuid() == 0) {
            // setuid gives up the right to change groups, so both group calls have to come before
            // it.
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
                die("dropping privileges");
        }
        std::string out;
        // An exception must not unwind into the copy of the test framework. Its text becomes the
        // result and the exit code stays 0, so a test notices it by comparing `out`.
        try {
            out = fn();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
        }
        size_t done = 0;
        // A write may take fewer bytes than offered, so the loop continues from the first unsent
        // one.
        while (done < out.size()) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                _exit(125);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    // The parent drops its write end before reading. While it stayed open, read would not report
    // the end of the pipe, even after the child had gone.
    close(fds[1]);
    ChildResult r;
    char buf[4096];
    ssize_t n;
    // Reading comes before waitpid: a child with more text than the pipe holds blocks until
    // somebody reads, so waiting first would leave both processes stuck.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.termSignal = WTERMSIG(status);
    return r;
}

// The last line gets its line feed too, so an empty list gives an empty string and differs from a
// list with one empty name.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

void makeFifo(const std::string& path)
{
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path << ": " << std::strerror(errno);
}

// A file whose content stays bytes apart from its name: every byte value.
std::string allBytes(size_t len)
{
    std::string s(len, '\0');
    // 7 is odd, so 256 steps in a row pass through each byte value once. Adding i / 256 shifts the
    // next block by one, which keeps neighbouring blocks different: position 0 holds 0, position
    // 256 holds 1. The pattern repeats after 65536 bytes.
    for (size_t i = 0; i < len; ++i)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Sets the umask for a scope and puts the former one back at its end. The mask belongs to the
// whole process, so a mask left behind would change the modes in later tests. Copying is ruled out
// because a copy would restore the old mask a second time.
class Umask {
public:
    explicit Umask(mode_t m)
        : old_(umask(m))
    {
    }
    ~Umask() { umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

// ---------------------------------------------------------------- makeDirAll

TEST(MakeDirAll, CreatesEveryMissingFolder)
{
    TempDir t;
    Umask mask(022);
    const std::string outPath = t / "a/b/c/qrcodes";
    Error err = makeDirAll(outPath);
    EXPECT_EQ(errorText(err), "");
    // Each level is checked, not just the last one. A folder requested with 0777 under umask 022
    // gets 0777 & ~022 = 0755.
    for (const char* p : {"a", "a/b", "a/b/c", "a/b/c/qrcodes"}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(isDir(t / p));
        EXPECT_EQ(fileMode(t / p), 0755u);
    }
    // Once made, the same call finds it and succeeds.
    EXPECT_EQ(errorText(makeDirAll(outPath)), "");
}

TEST(MakeDirAll, ModeFollowsTheUmask)
{
    TempDir t;
    // 0777 & ~002 = 0775, so the group keeps its write bit. A fixed mode of 0755 would pass the
    // test above but fail here.
    Umask mask(002);
    EXPECT_EQ(errorText(makeDirAll(t / "x/qrcodes")), "");
    EXPECT_EQ(fileMode(t / "x"), 0775u);
    EXPECT_EQ(fileMode(t / "x/qrcodes"), 0775u);
}

TEST(MakeDirAll, ExistingFoldersUntouched)
{
    TempDir t;
    // 0700 and 0711 differ from the 0755 that a new folder gets under umask 022, so a folder made
    // anew or given another mode would be noticed.
    makeDir(t / "data", 0700);
    writeFile(t / "data/a.txt", "keep");
    makeDir(t / "data/qrcodes", 0711);
    writeFile(t / "data/qrcodes/old.png", "old");
    EXPECT_EQ(errorText(makeDirAll(t / "data/qrcodes")), "");
    EXPECT_EQ(fileMode(t / "data"), 0700u);
    EXPECT_EQ(fileMode(t / "data/qrcodes"), 0711u);
    EXPECT_EQ(readFile(t / "data/a.txt"), "keep");
    EXPECT_EQ(readFile(t / "data/qrcodes/old.png"), "old");
}

TEST(MakeDirAll, LinksToFoldersCount)
{
    TempDir t;
    makeDir(t / "real");
    makeDir(t / "data");
    makeDir(t / "elsewhere");
    // A relative target is read from the folder that holds the link, so this one leads from data
    // up to elsewhere.
    makeSymlink("../elsewhere", t / "data/qrcodes");
    makeSymlink("real", t / "link");

    // A link standing at the output folder is used, not replaced.
    EXPECT_EQ(errorText(makeDirAll(t / "data/qrcodes")), "");
    // The two checks together show that the entry is still the link: isDir does not count a link
    // to a folder, while exists accepts it.
    EXPECT_FALSE(isDir(t / "data/qrcodes"));
    EXPECT_TRUE(exists(t / "data/qrcodes"));

    // A link above it is followed: the folder is made in the target.
    EXPECT_EQ(errorText(makeDirAll(t / "link/new/qrcodes")), "");
    EXPECT_TRUE(isDir(t / "real/new/qrcodes"));
}

// Replaces each "@" of `s` with the temporary folder's path.
std::string at(const TempDir& t, std::string s)
{
    // The search goes on behind the inserted path, so an "@" inside that path is not replaced
    // again. With the path "/tmp/q", the "@" of "open @/x" is at 5 and the search resumes at 11.
    for (size_t i = s.find('@'); i != std::string::npos; i = s.find('@', i + t.path().size()))
        s.replace(i, 1, t.path());
    return s;
}

// The walk names the path where it stopped as that part reads in the path
// handed in, so these run inside the temporary folder, with the relative
// paths a user would type there.
TEST(MakeDirAll, Failures)
{
    // `setup` runs in the test process with its rights; only makeDirAll runs in the child, as uid
    // 65534 where `unprivileged` asks for it and the tests run as root. `path` and `err` may both
    // hold "@".
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        std::string path;
        bool unprivileged;
        std::string err;
    };
    // Strings with a zero byte are given their length, since the constructor would otherwise stop
    // at that byte: "da\0ta/qrcodes" has 2 + 1 + 2 + 8 = 13 bytes. The expected text carries the
    // zero byte as well. The name of 256 bytes is one longer than the 255 that Linux file systems
    // commonly allow.
    const Case cases[] = {
        {"a regular file named qrcodes",
            [](const TempDir& t) { makeDir(t / "data"), writeFile(t / "data/qrcodes", "x"); }, "data/qrcodes", false,
            "mkdir data/qrcodes: not a directory"},
        {"the typed folder a regular file", [](const TempDir& t) { writeFile(t / "notes.txt", "x"); },
            "notes.txt/qrcodes", false, "mkdir notes.txt: not a directory"},
        {"a regular file further up", [](const TempDir& t) { writeFile(t / "notes.txt", "x"); },
            "notes.txt/a/b/qrcodes", false, "mkdir notes.txt: not a directory"},
        {"a dangling link named qrcodes",
            [](const TempDir& t) { makeDir(t / "data"), makeSymlink("missing", t / "data/qrcodes"); }, "data/qrcodes",
            false, "mkdir data/qrcodes: file exists"},
        {"a link loop named qrcodes",
            [](const TempDir& t) { makeDir(t / "data"), makeSymlink("qrcodes", t / "data/qrcodes"); }, "data/qrcodes",
            false, "mkdir data/qrcodes: file exists"},
        {"a folder the user may not write to", [](const TempDir& t) { makeDir(t / "data", 0555); }, "data/qrcodes",
            true, "mkdir data/qrcodes: permission denied"},
        {"missing folders under one the user may not write to", [](const TempDir& t) { makeDir(t / "srv", 0555); },
            "@/srv/new/texts/qrcodes", true, "mkdir @/srv/new: permission denied"},
        {"a folder the user may not search",
            [](const TempDir& t) { makeDir(t / "data", 0700), makeDir(t / "data/qrcodes"); }, "data/qrcodes", true,
            "mkdir data/qrcodes: permission denied"},
        {"an element too long", [](const TempDir&) {}, std::string(256, 'n') + "/qrcodes", false,
            "mkdir " + std::string(256, 'n') + ": file name too long"},
        {"a zero byte in the folder's name", [](const TempDir&) {}, std::string("da\0ta/qrcodes", 13), false,
            std::string("mkdir da\0ta: invalid argument", 29)},
        {"a zero byte after existing folders", [](const TempDir& t) { makeDir(t / "data"); },
            std::string("data/x\0/qrcodes", 15), false, std::string("mkdir data/x\0: invalid argument", 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own folder, because several use the name `data` with different
        // contents and modes.
        TempDir t;
        c.setup(t);
        const std::string path = at(t, c.path);
        ChildResult r = inChild(inFolder(t.path(), c.unprivileged), [&] { return errorText(makeDirAll(path)); });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, at(t, c.err));
    }
}

TEST(MakeDirAll, ZeroByteActsOnNoCutShortPath)
{
    TempDir t;
    ChildResult r =
        inChild(inFolder(t.path()), [] { return errorText(makeDirAll(std::string("da\0ta/qrcodes", 13))); });
    EXPECT_EQ(r.out, std::string("mkdir da\0ta: invalid argument", 29));
    // A system call reads a path only up to its first zero byte, so a path passed on unchecked
    // would create `da`. The child worked inside the temporary folder, which is why the parent
    // looks there.
    EXPECT_FALSE(exists(t / "da"));
}

// Several makers of the same folders at the same moment all succeed: a
// creation that loses the race finds the winner's folder.
TEST(MakeDirAll, ConcurrentMakersAllSucceed)
{
    TempDir t;
    constexpr int ROUNDS = 30;
    constexpr int MAKERS = 8;
    for (int round = 0; round < ROUNDS; ++round) {
        // A new top folder per round leaves six levels to make, for round 0 these are r0, a, b, c,
        // d and qrcodes, and the makers can collide at each of them.
        const std::string path = t / (std::string("r").append(std::to_string(round)).append("/a/b/c/d/qrcodes"));
        std::atomic<bool> go{false};
        // One slot per maker, sized before the threads start, lets them store results without a
        // lock. The joins come before the slots are read.
        std::vector<std::string> errs(MAKERS);
        std::vector<std::thread> makers;
        makers.reserve(MAKERS);
        for (int m = 0; m < MAKERS; ++m)
            makers.emplace_back([&, m] {
                // Waiting for a common signal keeps the time needed to start the threads from
                // spreading their calls apart.
                while (!go.load())
                    std::this_thread::yield();
                errs[static_cast<size_t>(m)] = errorText(makeDirAll(path));
            });
        go = true;
        for (auto& th : makers)
            th.join();
        for (const auto& e : errs)
            EXPECT_EQ(e, "") << "round " << round;
        EXPECT_TRUE(isDir(path));
    }
}

// ------------------------------------------------------------- listTextFiles

TEST(ListTextFiles, OrderAndChoice)
{
    TempDir t;
    // Names sort by their bytes: "." before digits, digits before capitals, capitals before small
    // letters. So "10.txt" comes before "2.txt" and "a.txt.txt" before "a1.txt". A name counts
    // when it ends in ".txt" in small letters; ".txt" alone does, "x.TXT" does not.
    for (const char* name : {"b.txt", "A.txt", "a.txt", ".txt", ".hidden.txt", "10.txt", "2.txt", "a.txt.txt", "a1.txt",
             "x.TXT", "notes.txt.bak", "txt", "a.tx", "a_txt"})
        writeFile(t / name, "x");
    makeDir(t / "sub.txt");
    writeFile(t / "sub.txt/inner.txt", "x"); // sub-folders are not searched
    makeDir(t / "qrcodes");
    writeFile(t / "qrcodes/q.txt", "x");

    std::vector<std::string> expected;
    for (const char* name :
        {".hidden.txt", ".txt", "10.txt", "2.txt", "A.txt", "a.txt", "a.txt.txt", "a1.txt", "b.txt", "sub.txt"})
        expected.push_back(t / name);
    EXPECT_EQ(listTextFiles(t.path()), expected);
}

TEST(ListTextFiles, BytesAboveAsciiSortAfterIt)
{
    TempDir t;
    // Bytes have to be compared as unsigned. As a signed char, 0xFF is -1 and would sort before
    // 0x01 instead of after 0xC3.
    for (const char* name : {"\xC3\xA9.txt", "z.txt", "Z.txt", "\x7F.txt", "\xFF.txt", "\x01.txt"})
        writeFile(t / name, "x");
    std::vector<std::string> expected;
    for (const char* name : {"\x01.txt", "Z.txt", "z.txt", "\x7F.txt", "\xC3\xA9.txt", "\xFF.txt"})
        expected.push_back(t / name);
    EXPECT_EQ(listTextFiles(t.path()), expected);
}

TEST(ListTextFiles, EntriesOfEveryType)
{
    TempDir t;
    // The listing goes by name alone, so a folder, a pipe or a dangling link is listed like a
    // regular file. Failing on a folder or a dangling link is up to readWholeFile.
    writeFile(t / "file.txt", "x");
    makeSymlink("missing", t / "dangling.txt");
    makeSymlink("file.txt", t / "link.txt");
    makeSymlink(".", t / "loop.txt");
    makeFifo(t / "pipe.txt");
    makeDir(t / "dir.txt");
    {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string sockPath = t / "sock.txt";
        // sun_path is a fixed array, and the strict comparison leaves room for the closing zero
        // byte that the copy includes.
        ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        // Closing the socket does not remove the entry that bind made, so sock.txt is still there
        // to be listed.
        close(s);
    }
    std::vector<std::string> expected;
    for (const char* name : {"dangling.txt", "dir.txt", "file.txt", "link.txt", "loop.txt", "pipe.txt", "sock.txt"})
        expected.push_back(t / name);
    EXPECT_EQ(listTextFiles(t.path()), expected);
}

// Folders whose names a shell pattern would read otherwise, each beside
// folders that such a pattern would match instead.
TEST(ListTextFiles, NoCharacterOfTheFolderIsSpecial)
{
    TempDir t;
    for (const char* decoy : {"data1", "axxb", "a", "ab", "data"})
        makeDir(t / decoy), writeFile(t / decoy + "/decoy.txt", "x");
    // Read as patterns, "data[1]" would match data1, "a*b" would match ab and axxb, "a?" would
    // match ab, and "a\\b" would mean ab. Each of those holds a decoy.txt, which would then turn
    // up in the list.
    for (const char* folder : {"data[1]", "a*b", "a\\b", "a?", "[a]", "*"}) {
        SCOPED_TRACE(folder);
        makeDir(t / folder);
        writeFile(t / folder + "/a.txt", "x");
        writeFile(t / folder + "/b[1].txt", "x");
        EXPECT_EQ(
            listTextFiles(t / folder), (std::vector<std::string>{t / folder + "/a.txt", t / folder + "/b[1].txt"}));
    }
}

TEST(ListTextFiles, ManyEntries)
{
    // More names than one read of the folder delivers.
    TempDir t;
    std::vector<std::string> expected;
    // The number is padded to four digits, so the order of creation is also the byte order: 0999
    // comes before 1000. `expected` therefore needs no sorting, whatever order the folder is read
    // in.
    for (int i = 0; i < 3000; ++i) {
        char name[64];
        (void)std::snprintf(name, sizeof name, "entry-with-a-rather-long-name-%04d.txt", i);
        writeFile(t / name, "");
        expected.push_back(t / name);
        if (i % 3 == 0)
            writeFile(t / name + ".png", "");
    }
    EXPECT_EQ(listTextFiles(t.path()), expected);
}

TEST(ListTextFiles, NothingToList)
{
    TempDir t;
    writeFile(t / "notes.txt", "x");
    makeSymlink("missing", t / "dangling");
    makeDir(t / "empty");
    writeFile(t / "empty/a.TXT", "x");
    struct Case {
        const char* name;
        std::string dir;
    };
    // A folder that cannot be opened gives the same empty list as one without text files, so a
    // caller cannot tell them apart. In the last case, a path cut at its zero byte would be the
    // temporary folder itself, and notes.txt would be listed.
    const Case cases[] = {
        {"missing folder", t / "missing"},
        {"a regular file", t / "notes.txt"},
        {"a dangling link", t / "dangling"},
        {"below a regular file", t / "notes.txt/x"},
        {"no text file in it", t / "empty"},
        {"a zero byte in the name", t.path() + std::string("\0/x", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listTextFiles(c.dir), std::vector<std::string>{});
    }
}

TEST(ListTextFiles, LinkToAFolderIsFollowed)
{
    TempDir t;
    makeDir(t / "real");
    writeFile(t / "real/a.txt", "x");
    makeSymlink("real", t / "link");
    // The listed path keeps the link's name as handed in, not the folder it leads to.
    EXPECT_EQ(listTextFiles(t / "link"), std::vector<std::string>{t / "link/a.txt"});
}

TEST(ListTextFiles, UnreadableFolderGivesNothing)
{
    TempDir t;
    makeDir(t / "data", 0711); // may be entered but not read
    writeFile(t / "data/a.txt", "x");
    // The expected text ends after "reachable" and its line feed, because joinLines turns the
    // empty list into nothing.
    ChildResult r = inChild(unprivileged(), [&] {
        // The file itself is reachable: only the listing is refused.
        std::string reach = exists(t / "data/a.txt") ? "reachable\n" : "unreachable\n";
        return reach + joinLines(listTextFiles(t / "data"));
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "reachable\n");
}

TEST(ListTextFiles, DotAndRootGiveShortPaths)
{
    TempDir t;
    writeFile(t / "b.txt", "x");
    writeFile(t / "a.txt", "x");
    makeDir(t / "sub");
    writeFile(t / "sub/c.txt", "x");
    struct Case {
        const char* name;
        ChildSetup setup;
        std::string dir;
        std::string listed;
    };
    // The folder is put in front as typed, but "/" gets no second slash and "." adds no "./". With
    // the temporary folder as its root, the child finds only known entries in "/". `sub` is passed
    // over there because its name lacks the suffix.
    const Case cases[] = {
        {"dot", inFolder(t.path()), ".", "a.txt\nb.txt\n"},
        {"root", underRoot(t.path()), "/", "/a.txt\n/b.txt\n"},
        {"relative", inFolder(t.path()), "sub", "sub/c.txt\n"},
        {"under the root", underRoot(t.path()), "/sub", "/sub/c.txt\n"},
        {"dot-dot", inFolder(t / "sub"), "..", "../a.txt\n../b.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = inChild(c.setup, [&] { return joinLines(listTextFiles(c.dir)); });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.listed);
    }
}

// ------------------------------------------------ openForReading, readWholeFile

TEST(ReadWholeFile, ContentExactly)
{
    TempDir t;
    struct Case {
        const char* name;
        std::string content;
    };
    // 65537 bytes is also where reading an endless device stops, as DevicesAreReadBounded shows.
    // The 200000 bytes here make sure that a regular file is not cut at that size.
    const Case cases[] = {
        {"empty", ""},
        {"text with a final line feed", "HELLO WORLD\n"},
        {"zero bytes and every byte value", allBytes(512)},
        {"a byte order mark and cr lf", "\xEF\xBB\xBFline\r\n"},
        {"one byte more than 64 KiB", allBytes(65537)},
        {"200 KB", allBytes(size_t{200} * 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = t / "a.txt";
        writeFile(path, c.content);
        // The descriptor belongs to the caller, who has to close it. It stays open while
        // readWholeFile opens the same path on its own.
        OpenResult f = openForReading(path);
        EXPECT_EQ(errorText(f.err), "");
        EXPECT_GE(f.fd, 0);
        ReadResult r = readWholeFile(path);
        EXPECT_EQ(errorText(r.err), "");
        // Compared inside EXPECT_TRUE, so a mismatch prints two sizes instead of up to 200000 raw
        // bytes.
        EXPECT_TRUE(r.content == c.content) << "read " << r.content.size() << " of " << c.content.size();
        if (f.fd >= 0) {
            EXPECT_EQ(sys::close(f.fd), 0);
        }
    }
}

TEST(ReadWholeFile, LinkToAFileGivesItsContent)
{
    TempDir t;
    writeFile(t / "target", "linked");
    makeSymlink("target", t / "a.txt");
    EXPECT_EQ(readWholeFile(t / "a.txt").content, "linked");
}

TEST(ReadWholeFile, Failures)
{
    TempDir t;
    makeDir(t / "dir.txt");
    makeSymlink("dir.txt", t / "dirlink.txt");
    makeSymlink("missing", t / "dangling.txt");
    makeSymlink("loop.txt", t / "loop.txt");
    writeFile(t / "notes", "x");
    struct Case {
        const char* name;
        std::string path;
        std::string openErr; // of openForReading
        std::string readErr; // of readWholeFile
    };
    const std::string zeroPath = t.path() + std::string("/a\0.txt", 7);
    // Opening a folder read-only succeeds and the read is what fails, so the folder rows expect no
    // open error and a message starting with "read". Messages name the path handed in, not the
    // target of a link.
    const Case cases[] = {
        {"missing", t / "missing.txt", "open @/missing.txt: no such file or directory",
            "open @/missing.txt: no such file or directory"},
        {"dangling link", t / "dangling.txt", "open @/dangling.txt: no such file or directory",
            "open @/dangling.txt: no such file or directory"},
        {"link loop", t / "loop.txt", "open @/loop.txt: too many levels of symbolic links",
            "open @/loop.txt: too many levels of symbolic links"},
        {"below a regular file", t / "notes/a.txt", "open @/notes/a.txt: not a directory",
            "open @/notes/a.txt: not a directory"},
        {"folder", t / "dir.txt", "", "read @/dir.txt: is a directory"},
        {"link to a folder", t / "dirlink.txt", "", "read @/dirlink.txt: is a directory"},
        {"zero byte", zeroPath, "open " + zeroPath + ": invalid argument", "open " + zeroPath + ": invalid argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenResult f = openForReading(c.path);
        EXPECT_EQ(errorText(f.err), at(t, c.openErr));
        EXPECT_EQ(f.fd >= 0, c.openErr.empty());
        if (f.fd >= 0)
            sys::close(f.fd);
        ReadResult r = readWholeFile(c.path);
        EXPECT_EQ(errorText(r.err), at(t, c.readErr));
        EXPECT_EQ(r.content, "");
    }
    // Cut at its zero byte, zeroPath would name this entry.
    EXPECT_FALSE(exists(t / "a"));
}

TEST(ReadWholeFile, UnreadableAsUnprivileged)
{
    TempDir t;
    // Mode 0000 shuts out the owner as well, so the refusal does not depend on whether the tests
    // run as root.
    writeFile(t / "a.txt", "secret", 0000);
    ChildResult r = inChild(unprivileged(), [&] {
        OpenResult f = openForReading(t / "a.txt");
        return errorText(f.err) + "\n" + errorText(readWholeFile(t / "a.txt").err);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, at(t, "open @/a.txt: permission denied\nopen @/a.txt: permission denied"));
}

// A file under another process's write lease: opening it waits until the
// holder gives the lease up, as any reader's open would, instead of failing
// with "resource temporarily unavailable".
int leasedFd = -1;
// Runs in the holder when the kernel announces by SIGIO that another process wants to open the
// file. Giving up the lease lets that open go on.
void giveUpLease(int) { (void)fcntl(leasedFd, F_SETLEASE, F_UNLCK); }

TEST(OpenForReading, WaitsForAWriteLeaseToBeGivenUp)
{
    TempDir t;
    writeFile(t / "a.txt", "leased");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The handler is installed before the lease is taken, because an unhandled SIGIO ends the
        // process.
        signal(SIGIO, giveUpLease);
        leasedFd = open((t / "a.txt").c_str(), O_RDONLY);
        const char ok = (leasedFd >= 0 && fcntl(leasedFd, F_SETLEASE, F_WRLCK) == 0) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        alarm(20);
        // The loop ends once the lease is gone, so exit code 0 tells the test that the holder
        // really gave it up.
        while (fcntl(leasedFd, F_GETLEASE) != F_UNLCK)
            pause();
        _exit(0);
    }
    // With this end closed, the read below returns 0 instead of waiting forever should the holder
    // die before it reports.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y') << "could not take a write lease";

    // This open sets off the SIGIO. Opening with O_NONBLOCK would fail here at once, while opening
    // without it would hang on the pipe of the next test, so neither way alone satisfies both.
    OpenResult f = openForReading(t / "a.txt");
    EXPECT_EQ(errorText(f.err), "");
    if (f.fd >= 0)
        sys::close(f.fd);
    ReadResult r = readWholeFile(t / "a.txt");
    EXPECT_EQ(errorText(r.err), "");
    EXPECT_EQ(r.content, "leased");
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Opening a named pipe read-only would wait for a writer; with none, the
// content is empty. The child's alarm turns a hang into a failure.
TEST(ReadWholeFile, PipeWithoutWriterDoesNotWait)
{
    TempDir t;
    makeFifo(t / "pipe.txt");
    ChildResult r = inChild(asIs(), [&] {
        OpenResult f = openForReading(t / "pipe.txt");
        std::string out = errorText(f.err) + "|";
        // The open must not wait, yet the descriptor has to come back in blocking mode. Otherwise
        // a read from a pipe whose writer is slow would fail instead of waiting.
        int flags = fcntl(f.fd, F_GETFL);
        out += (flags & O_NONBLOCK) ? "nonblocking|" : "blocking|";
        sys::close(f.fd);
        ReadResult rd = readWholeFile(t / "pipe.txt");
        return out + errorText(rd.err) + "|" + std::to_string(rd.content.size());
    });
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.out, "|blocking||0");
}

// Reads from a pipe wait for the writer's next piece and end when it closes.
TEST(ReadWholeFile, PipeReadUntilTheWriterCloses)
{
    TempDir t;
    const std::string path = t / "pipe.txt";
    makeFifo(path);
    ChildResult r = inChild(asIs(), [&] {
        // A reader that reads nothing, so that the writer's open does not
        // wait and its pieces never meet a pipe without a reader.
        int idle = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        // Opened before the reading starts, so the pipe has a writer from the outset. Without one,
        // the first read would report the end at once.
        int w = open(path.c_str(), O_WRONLY);
        std::thread writer([w] {
            for (int piece = 0; piece < 3; ++piece) {
                // The pauses let the reader empty the pipe between pieces, so it has to wait for
                // more and not take an empty pipe for the end.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                std::string s(1000, static_cast<char>('a' + piece));
                (void)!write(w, s.data(), s.size());
            }
            close(w);
        });
        ReadResult rd = readWholeFile(path);
        writer.join();
        close(idle);
        return errorText(rd.err) + "|" + rd.content;
    });
    const std::string expected = std::string("|").append(1000, 'a').append(1000, 'b').append(1000, 'c');
    EXPECT_EQ(r.out, expected);
}

TEST(ReadWholeFile, DevicesAreReadBounded)
{
    ChildResult r = inChild(asIs(), [] {
        // /dev/zero never ends, so readWholeFile has to stop by itself, here after 64 * 1024 + 1 =
        // 65537 bytes and without an error. /dev/null ends at once and gives 0 bytes.
        ReadResult zero = readWholeFile("/dev/zero");
        ReadResult null = readWholeFile("/dev/null");
        return errorText(zero.err) + "|" + std::to_string(zero.content.size()) + "|" +
            (zero.content == std::string(65537, '\0') ? "zeros" : "other") + "|" + errorText(null.err) + "|" +
            std::to_string(null.content.size());
    });
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.out, "|65537|zeros||0");
}

// A file too large to hold fails the read with a reason instead of ending
// the process. The file is sparse: it takes no room on the disk. An address
// space limit makes sure that the memory cannot be had.
TEST(ReadWholeFile, TooLargeToHold)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process where operator new would throw";
#endif
    TempDir t;
    const std::string path = t / "huge.txt";
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 2^42 bytes are 4 TiB, while the child may use 2^30 bytes, or 1 GiB, of address space.
        ASSERT_EQ(ftruncate(fd, off_t{1} << 42), 0) << std::strerror(errno);
        close(fd);
    }
    ChildResult r = inChild(asIs(), [&] {
        // Set in the child only: an ordinary process cannot raise a lowered hard limit again, and
        // the limit would weigh on the tests that follow.
        struct rlimit lim = {rlim_t{1} << 30, rlim_t{1} << 30};
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            return std::string("setrlimit failed");
        return errorText(readWholeFile(path).err);
    });
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.out, "read " + path + ": cannot allocate memory");
}

// ----------------------------------------------------------- writeWholeFile

TEST(WriteWholeFile, CreatesWithMode0644)
{
    TempDir t;
    Umask mask(022);
    const std::string data = allBytes(100000);
    EXPECT_EQ(errorText(writeWholeFile(t / "a.png", data)), "");
    EXPECT_EQ(fileMode(t / "a.png"), 0644u);
    EXPECT_TRUE(readFile(t / "a.png") == data);
}

TEST(WriteWholeFile, ReplacesInPlaceKeepingTheMode)
{
    TempDir t;
    // The old content is longer than the new one, so a missing truncation would leave 4997 old
    // bytes behind "new".
    writeFile(t / "a.png", std::string(5000, 'o'), 0600);
    struct stat before { };
    ASSERT_EQ(stat((t / "a.png").c_str(), &before), 0);
    EXPECT_EQ(errorText(writeWholeFile(t / "a.png", "new")), "");
    EXPECT_EQ(readFile(t / "a.png"), "new");
    EXPECT_EQ(fileMode(t / "a.png"), 0600u);
    struct stat after { };
    ASSERT_EQ(stat((t / "a.png").c_str(), &after), 0);
    // An unchanged inode means that the file was rewritten and not replaced by another one renamed
    // over it.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(WriteWholeFile, LinkIsFollowed)
{
    TempDir t;
    writeFile(t / "target", "old content");
    makeSymlink("target", t / "a.png");
    EXPECT_EQ(errorText(writeWholeFile(t / "a.png", "png")), "");
    EXPECT_EQ(readFile(t / "target"), "png");
    EXPECT_FALSE(isDir(t / "a.png"));
}

TEST(WriteWholeFile, Failures)
{
    TempDir t;
    makeDir(t / "dir.png");
    writeFile(t / "dir.png/keep", "keep");
    // /dev/full accepts the open and refuses the write, which is how the "write" message is
    // reached. The message names full.png, the path handed in, and not the device.
    makeSymlink("/dev/full", t / "full.png");
    writeFile(t / "notes", "x");
    const std::string zeroPath = t.path() + std::string("/a\0.png", 7);
    struct Case {
        const char* name;
        std::string path;
        std::string err;
    };
    const Case cases[] = {
        {"a folder at the path", t / "dir.png", "open @/dir.png: is a directory"},
        {"a full device", t / "full.png", "write @/full.png: no space left on device"},
        {"missing parent", t / "missing/a.png", "open @/missing/a.png: no such file or directory"},
        {"below a regular file", t / "notes/a.png", "open @/notes/a.png: not a directory"},
        {"zero byte", zeroPath, "open " + zeroPath + ": invalid argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorText(writeWholeFile(c.path, std::string(4096, 'p'))), at(t, c.err));
    }
    EXPECT_EQ(readFile(t / "dir.png/keep"), "keep");
    // A write to zeroPath cut at its zero byte would have created this file.
    EXPECT_FALSE(exists(t / "a"));
}

TEST(WriteWholeFile, UnwritableAsUnprivileged)
{
    TempDir t;
    writeFile(t / "old.png", "old", 0644);
    // The two refusals have different grounds: old.png exists and its mode lets others only read,
    // while new.png would first have to be created, which takes write permission on the folder.
    ChildResult r = inChild(unprivileged(), [&] {
        return errorText(writeWholeFile(t / "old.png", "x")) + "\n" + errorText(writeWholeFile(t / "new.png", "x"));
    });
    EXPECT_EQ(r.out, at(t, "open @/old.png: permission denied\nopen @/new.png: permission denied"));
    EXPECT_EQ(readFile(t / "old.png"), "old");
}

// Beyond the file-size limit the write fails with a reason; with SIGXFSZ
// ignored the process lives on.
TEST(WriteWholeFile, BeyondTheFileSizeLimit)
{
    TempDir t;
    ChildResult r = inChild(asIs(), [&] {
        sys::ignoreFileSizeSignal();
        struct rlimit lim = {10000, 10000};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return std::string("setrlimit failed");
        std::string small = errorText(writeWholeFile(t / "small.png", std::string(10000, 's')));
        // A write that reaches across the limit is cut short there, and the next one fails. The
        // error therefore appears only if the writer carries on after a short write. The 10000
        // bytes above end exactly at the limit and still fit.
        std::string big = errorText(writeWholeFile(t / "big.png", std::string(50000, 'b')));
        return small + "|" + big;
    });
    EXPECT_EQ(r.termSignal, 0) << strsignal(r.termSignal);
    EXPECT_EQ(r.out, at(t, "|write @/big.png: file too large"));
    EXPECT_EQ(readFile(t / "small.png"), std::string(10000, 's'));
}

} // namespace
