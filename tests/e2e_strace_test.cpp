// System-call failures forced with strace, through the real executable. Every
// call of a kind is made to fail in turn; the run then ends with the message
// that names that very call, or goes on where the call was the console's or
// the progress bar's. Interrupted calls are repeated and partial writes
// continued, leaving no trace in the output.
//
// The expected outcome is worked out from the failed call as strace saw it in
// that same run (its descriptor's path, or the path it was given), through
// one table keyed by the kind of call, so that a call moved by timing (the
// bar draws depending on the clock) is still judged by what it was.
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "decode.h"
#include "process.h"
#include "tempdir.h"

namespace {

// Reason texts of the error numbers injected here. EINTR's wording is the
// tool's own, in the style of the others.
const std::map<std::string, std::string> REASONS = {
    {"EACCES", "permission denied"},
    {"EIO", "input/output error"},
    {"ENOSPC", "no space left on device"},
    {"EDQUOT", "disk quota exceeded"},
    {"EINTR", "interrupted system call"},
};

// ---------------------------------------------------------------------------
// The folder a run works on

struct Text {
    std::string name; // without ".txt"
    std::string content;
};

const std::vector<Text> THREE_TEXTS = {{"a", "first"}, {"b", "second\n"}, {"c", "THIRD 3"}};

// A fresh temporary folder per run, the current folder of the tool; the
// working folder is typed as an absolute path inside it, so that the paths in
// the messages are the ones strace shows for descriptors.
struct Folder {
    std::unique_ptr<TempDir> tmp = std::make_unique<TempDir>();
    std::string dir = realPath(tmp->path());
    std::string typed;
    std::vector<Text> texts;

    std::string outPath() const { return typed + "/qrcodes"; }
    std::string listed(const Text& t) const { return typed + "/" + t.name + ".txt"; }
    std::string image(const Text& t) const { return outPath() + "/" + t.name + ".png"; }
    std::string trace() const { return dir + "/trace"; }

    // Every console print of a complete run, in order.
    std::vector<std::string> prints() const { return {title(), prompt(dir), announce(texts.size(), typed), "Done!\n"}; }
    std::string fullOutput() const
    {
        std::string s;
        for (const auto& p : prints())
            s += p;
        return s;
    }
};

// The working folder holds `texts`; its output folder is still to be made.
Folder withTexts(const std::vector<Text>& texts)
{
    Folder f;
    f.typed = f.dir + "/texts";
    f.texts = texts;
    makeDir(f.typed);
    for (const auto& t : texts)
        writeFile(f.listed(t), t.content);
    return f;
}

// The working folder and the folder above it are missing: the output folder
// takes three creations.
Folder missingFolders()
{
    Folder f;
    f.typed = f.dir + "/new/deeper";
    return f;
}

// ---------------------------------------------------------------------------
// strace's account of a run

struct Call {
    std::string name;
    int fd = -1; // the first argument, when it is a descriptor
    std::string fdPath; // what strace -y shows for that descriptor
    std::string path; // the first string argument (openat, mkdir)
    bool injected = false;
};

// Reads one C-style quoted string of strace's output starting at `s[i]`, the
// opening quote.
std::string unquote(const std::string& s, size_t i)
{
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'x': out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)), i += 2; break;
        default:
            if (e >= '0' && e <= '7') {
                size_t n = 1;
                while (n < 3 && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '7')
                    ++n;
                out += static_cast<char>(std::stoi(s.substr(i, n), nullptr, 8));
                i += n - 1;
            } else {
                out += e;
            }
        }
    }
    return out;
}

std::vector<Call> readTrace(const std::string& file)
{
    std::vector<Call> calls;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0 ||
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != paren)
            continue; // signals and exits
        Call c;
        c.name = line.substr(0, paren);
        size_t i = paren + 1;
        if (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            c.fd = std::stoi(line.substr(i));
            size_t lt = line.find_first_not_of("0123456789", i);
            if (lt != std::string::npos && line[lt] == '<')
                c.fdPath = line.substr(lt + 1, line.find('>', lt) - lt - 1);
        }
        if (c.name == "openat" || c.name == "mkdir") {
            size_t q = line.find('"', paren);
            if (q != std::string::npos)
                c.path = unquote(line, q);
        }
        const std::string mark = " (INJECTED)";
        c.injected = line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
        calls.push_back(c);
    }
    return calls;
}

struct Traced {
    RunResult run;
    std::vector<Call> calls; // of the traced kind only
};

// Runs the tool over `f` under strace, tracing calls of kind `syscall`, with
// `inject` (strace's -e inject=) unless it is empty.
Traced runTraced(const Folder& f, const std::string& syscall, const std::string& inject = "")
{
    RunOptions o;
    o.cwd = f.dir;
    o.env["PWD"] = f.dir;
    o.input = f.typed + "\n";
    o.prefix = {"strace", "-qq", "-y", "-s", "64", "-o", f.trace(), "-e", "trace=" + syscall};
    if (!inject.empty()) {
        o.prefix.emplace_back("-e");
        o.prefix.push_back("inject=" + inject);
    }
    Traced t;
    t.run = runProgram({VELLICOR_BIN}, o);
    t.calls = readTrace(f.trace());
    return t;
}

// ---------------------------------------------------------------------------
// What a run must leave behind

struct Outcome {
    std::string out;
    int exitCode = 0;
    size_t complete = 0; // the images of the first this-many texts stand whole
    size_t absentFrom = 0; // no text from this one on has an image
    bool outFolder = true; // whether the output folder stands afterwards
};

Outcome completeRun(const Folder& f) { return {f.fullOutput(), 0, f.texts.size(), f.texts.size(), true}; }

// The run of a folder whose listing came out empty.
Outcome emptyList(const Folder& f) { return {titleAndPrompt(f.dir) + announce(0, f.typed) + "Done!\n", 0, 0, 0, true}; }

std::optional<size_t> textIndexByPath(const Folder& f, const std::string& p)
{
    for (size_t i = 0; i < f.texts.size(); ++i)
        if (f.listed(f.texts[i]) == p)
            return i;
    return std::nullopt;
}

std::optional<size_t> imageIndexByPath(const Folder& f, const std::string& p)
{
    for (size_t i = 0; i < f.texts.size(); ++i)
        if (f.image(f.texts[i]) == p)
            return i;
    return std::nullopt;
}

// The outcome of the failed call `calls[at]`, by its kind.
Outcome expectedFor(const Folder& f, const std::vector<Call>& calls, size_t at, const std::string& reason)
{
    const Call& c = calls[at];
    const std::string head = titleAndPrompt(f.dir);
    const std::string listed = head + announce(f.texts.size(), f.typed);
    auto openFailed = [&](size_t i, const std::string& op) {
        const std::string p = f.listed(f.texts[i]);
        return Outcome{listed + "Could not open file '" + p + "': " + op + " " + p + ": " + reason, 1, i, i, true};
    };
    auto imageFailed = [&](size_t i, const std::string& op) {
        // A failed open leaves no image; after a failed write or close what
        // stands at the image path is not fixed.
        return Outcome{listed + "Could not create qr code for file '" + f.listed(f.texts[i]) + "': " + op + " " +
                f.image(f.texts[i]) + ": " + reason,
            1, i, op == "open" ? i : i + 1, true};
    };

    if (c.name == "openat") {
        if (c.path == f.typed)
            return emptyList(f);
        if (auto i = textIndexByPath(f, c.path))
            return openFailed(*i, "open");
        if (auto i = imageIndexByPath(f, c.path))
            return imageFailed(*i, "open");
    } else if (c.name == "read") {
        if (c.fd == 0)
            return {head + "Could not get current dir: read /dev/stdin: " + reason, 1, 0, 0, false};
        if (auto i = textIndexByPath(f, c.fdPath))
            return openFailed(*i, "read");
    } else if (c.name == "write") {
        if (c.fd == 1) {
            // The print lost is the one this write carried.
            size_t nth = 0;
            for (size_t k = 0; k <= at; ++k)
                nth += calls[k].fd == 1 ? 1U : 0U;
            std::vector<std::string> prints = f.prints();
            if (nth <= prints.size()) {
                prints.erase(prints.begin() + static_cast<std::ptrdiff_t>(nth - 1));
                Outcome o = completeRun(f);
                o.out.clear();
                for (const auto& p : prints)
                    o.out += p;
                return o;
            }
        } else if (c.fd == 2) {
            return completeRun(f);
        } else if (auto i = imageIndexByPath(f, c.fdPath)) {
            return imageFailed(*i, "write");
        }
    } else if (c.name == "close") {
        if (auto i = imageIndexByPath(f, c.fdPath))
            return imageFailed(*i, "close");
        if (c.fdPath == f.typed || textIndexByPath(f, c.fdPath))
            return completeRun(f);
    } else if (c.name == "mkdir") {
        return {head + "Could not create output folder: mkdir " + c.path + ": " + reason, 1, 0, 0, false};
    } else if (c.name == "getdents64") {
        // The names read before the failure count: none when the first read
        // fails; all of this small folder once the first has succeeded.
        bool first = true;
        for (size_t k = 0; k < at; ++k)
            first = first && calls[k].name != "getdents64";
        return first ? emptyList(f) : completeRun(f);
    }
    ADD_FAILURE() << "a call this table does not know: " << c.name << " fd " << c.fd << " <" << c.fdPath << "> \""
                  << c.path << "\"";
    return completeRun(f);
}

// Checks `r` against `o`; images that stand whole must equal `reference`,
// byte for byte, and decode to their texts.
void expectOutcome(const Folder& f, const RunResult& r, const Outcome& o, const std::vector<std::string>& reference)
{
    EXPECT_EQ(r.out, o.out);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, o.exitCode);
    EXPECT_EQ(isDir(f.outPath()), o.outFolder);
    for (size_t i = 0; i < f.texts.size(); ++i) {
        const std::string png = f.image(f.texts[i]);
        SCOPED_TRACE(png);
        if (i < o.complete) {
            ASSERT_TRUE(exists(png));
            EXPECT_EQ(readFile(png), reference[i]);
            EXPECT_EQ(decodeQrFile(png), std::optional<std::string>(f.texts[i].content));
        } else if (i >= o.absentFrom) {
            EXPECT_FALSE(exists(png));
        }
    }
}

// The images of a complete run of `make()`'s folder, each checked by the
// decoder.
std::vector<std::string> referenceImages(const std::function<Folder()>& make)
{
    Folder f = make();
    RunResult r = runTool([&] {
        RunOptions o;
        o.cwd = f.dir;
        o.env["PWD"] = f.dir;
        o.input = f.typed + "\n";
        return o;
    }());
    EXPECT_EQ(r.out, f.fullOutput());
    std::vector<std::string> images;
    for (const auto& t : f.texts) {
        EXPECT_EQ(decodeQrFile(f.image(t)), std::optional<std::string>(t.content));
        images.push_back(readFile(f.image(t)));
    }
    return images;
}

// ---------------------------------------------------------------------------
// Each call of a kind failing in turn

struct Injection {
    const char* syscall;
    const char* error;
    Folder (*make)();
};

// For the test names that ctest shows.
void PrintTo(const Injection& inj, std::ostream* os) { *os << inj.syscall << " failing with " << inj.error; }

Folder threeTexts() { return withTexts(THREE_TEXTS); }

class EachCallFails : public testing::TestWithParam<Injection> { };

TEST_P(EachCallFails, WithItsOwnOutcome)
{
    REQUIRE_STATIC_TOOL();
    const Injection inj = GetParam();
    const std::vector<std::string> reference = referenceImages(inj.make);
    // How many calls of the kind a run makes; a run under injection may make
    // a few more or fewer writes, as the bar draws by the clock.
    size_t count = 0;
    {
        Folder f = inj.make();
        Traced t = runTraced(f, inj.syscall);
        ASSERT_EQ(t.run.out, f.fullOutput());
        count = t.calls.size();
    }
    ASSERT_GT(count, 0U);
    const std::string reason = REASONS.at(inj.error);
    for (size_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(std::string(inj.syscall) + " number " + std::to_string(n) + " fails with " + inj.error);
        Folder f = inj.make();
        Traced t =
            runTraced(f, inj.syscall, std::string(inj.syscall) + ":error=" + inj.error + ":when=" + std::to_string(n));
        size_t at = t.calls.size();
        for (size_t k = 0; k < t.calls.size(); ++k)
            if (t.calls[k].injected)
                at = k;
        if (at == t.calls.size()) {
            // Fewer calls this time: nothing failed.
            expectOutcome(f, t.run, completeRun(f), reference);
            continue;
        }
        SCOPED_TRACE("the call: " + t.calls[at].name + " fd " + std::to_string(t.calls[at].fd) + " <" +
            t.calls[at].fdPath + "> \"" + t.calls[at].path + "\"");
        expectOutcome(f, t.run, expectedFor(f, t.calls, at, reason), reference);
        if (t.calls[at].name == "mkdir") {
            // The folders made before the failure stay.
            for (size_t k = 0; k < at; ++k)
                EXPECT_TRUE(isDir(t.calls[k].path)) << t.calls[k].path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Syscalls, EachCallFails,
    testing::Values(Injection{"openat", "EACCES", threeTexts}, Injection{"read", "EIO", threeTexts},
        Injection{"write", "ENOSPC", threeTexts}, Injection{"close", "EIO", threeTexts},
        Injection{"close", "EINTR", threeTexts}, Injection{"mkdir", "EDQUOT", missingFolders},
        Injection{"getdents64", "EIO", threeTexts}),
    [](const testing::TestParamInfo<Injection>& param) {
        return std::string(param.param.syscall) + "_" + param.param.error;
    });

// ---------------------------------------------------------------------------
// Interrupted calls

TEST(InterruptedCalls, AreRepeatedWithoutATrace)
{
    // Every other call of the kind, from the first on, is interrupted; each
    // repetition then goes through. (Interrupting every call would leave a
    // tool that repeats them nothing but interruptions.)
    REQUIRE_STATIC_TOOL();
    const std::vector<std::string> reference = referenceImages(threeTexts);
    for (const char* syscall : {"openat", "read", "write", "mkdir", "getdents64"}) {
        SCOPED_TRACE(syscall);
        Folder f = threeTexts();
        Traced t = runTraced(f, syscall, std::string(syscall) + ":error=EINTR:when=1+2");
        expectOutcome(f, t.run, completeRun(f), reference);
        size_t injected = 0;
        for (size_t k = 0; k < t.calls.size(); ++k) {
            if (!t.calls[k].injected)
                continue;
            ++injected;
            // Repeated at once, on the same descriptor or path.
            ASSERT_LT(k + 1, t.calls.size());
            EXPECT_FALSE(t.calls[k + 1].injected);
            EXPECT_EQ(t.calls[k + 1].fd, t.calls[k].fd);
            EXPECT_EQ(t.calls[k + 1].path, t.calls[k].path);
        }
        EXPECT_GT(injected, 0U);
    }
}

// ---------------------------------------------------------------------------
// Short writes. strace's retval= skips the real call and reports that many
// bytes written, so the first k bytes never reach the file: a tool that goes
// on with the rest leaves exactly the expected bytes less their first k, one
// that stops leaves them all missing, and one that starts over leaves them
// all there.

// The number, among the writes of a run over `f`, of the first one that
// `is` picks.
size_t writeNumber(const Folder& f, const std::function<bool(const Call&)>& is)
{
    Traced t = runTraced(f, "write");
    for (size_t k = 0; k < t.calls.size(); ++k)
        if (is(t.calls[k]))
            return k + 1;
    ADD_FAILURE() << "no such write";
    return 0;
}

TEST(ShortWrites, ImageWriteTakingNoBytesIsUnexpectedEof)
{
    REQUIRE_STATIC_TOOL();
    const std::vector<std::string> reference = referenceImages(threeTexts);
    const Text& first = THREE_TEXTS[0];
    const size_t n = writeNumber(threeTexts(), [](const Call& c) { return c.fdPath.ends_with("/qrcodes/a.png"); });
    Folder f = threeTexts();
    Traced t = runTraced(f, "write", "write:retval=0:when=" + std::to_string(n));
    ASSERT_GE(t.calls.size(), n);
    EXPECT_TRUE(t.calls[n - 1].injected);
    EXPECT_EQ(t.calls[n - 1].fdPath, f.image(first));
    Outcome o{titleAndPrompt(f.dir) + announce(3, f.typed) + "Could not create qr code for file '" + f.listed(first) +
            "': write " + f.image(first) + ": unexpected EOF",
        1, 0, 1, true};
    expectOutcome(f, t.run, o, reference);
}

TEST(ShortWrites, PartialImageWriteIsContinued)
{
    REQUIRE_STATIC_TOOL();
    const std::vector<std::string> reference = referenceImages(threeTexts);
    const size_t n = writeNumber(threeTexts(), [](const Call& c) { return c.fdPath.ends_with("/qrcodes/a.png"); });
    for (size_t k : {size_t{1}, size_t{1000}}) {
        SCOPED_TRACE("the first write takes " + std::to_string(k) + " bytes");
        Folder f = threeTexts();
        Traced t = runTraced(f, "write", "write:retval=" + std::to_string(k) + ":when=" + std::to_string(n));
        ASSERT_GE(t.calls.size(), n);
        EXPECT_TRUE(t.calls[n - 1].injected);
        EXPECT_EQ(t.calls[n - 1].fdPath, f.image(THREE_TEXTS[0]));
        EXPECT_EQ(readFile(f.image(THREE_TEXTS[0])), reference[0].substr(k));
        // The other images are whole; a.png lacks its head by design.
        Outcome o = completeRun(f);
        o.complete = 0;
        expectOutcome(f, t.run, o, reference);
        for (size_t i = 1; i < f.texts.size(); ++i) {
            EXPECT_EQ(readFile(f.image(f.texts[i])), reference[i]);
            EXPECT_EQ(decodeQrFile(f.image(f.texts[i])), std::optional<std::string>(f.texts[i].content));
        }
    }
}

TEST(ShortWrites, PartialConsoleWriteIsContinued)
{
    // One text: the bar then draws only at the end, so the writes come in a
    // fixed order.
    REQUIRE_STATIC_TOOL();
    const std::vector<Text> one = {{"a", "only"}};
    auto make = [&] { return withTexts(one); };
    const std::vector<std::string> reference = referenceImages(make);
    struct Case {
        const char* name;
        bool last; // the first or the last print
        size_t k;
    };
    for (const Case c : {Case{"the title", false, 5}, Case{"Done!", true, 3}}) {
        SCOPED_TRACE(c.name);
        Traced plain = runTraced(make(), "write");
        size_t n = 0;
        for (size_t k = 0; k < plain.calls.size(); ++k)
            if (plain.calls[k].fd == 1 && (n == 0 || c.last))
                n = k + 1;
        ASSERT_GT(n, 0U);
        Folder f = make();
        Traced t = runTraced(f, "write", "write:retval=" + std::to_string(c.k) + ":when=" + std::to_string(n));
        ASSERT_GE(t.calls.size(), n);
        EXPECT_TRUE(t.calls[n - 1].injected);
        EXPECT_EQ(t.calls[n - 1].fd, 1);
        std::vector<std::string> prints = f.prints();
        std::string& cut = c.last ? prints.back() : prints.front();
        cut.erase(0, c.k);
        Outcome o = completeRun(f);
        o.out.clear();
        for (const auto& p : prints)
            o.out += p;
        expectOutcome(f, t.run, o, reference);
    }
}

} // namespace
