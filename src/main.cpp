// Vellicor generate tool: asks for a folder and turns each of its .txt files
// into a 2048 x 2048 PNG QR code in the folder's "qrcodes" sub-folder.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "cwd.h"
#include "errtext.h"
#include "fs.h"
#include "path.h"
#include "progress.h"
#include "qrimage.h"
#include "sys.h"

#ifndef VELLICOR_VERSION
#define VELLICOR_VERSION "v0.1.0"
#endif

namespace {

constexpr std::string_view VersionNum = VELLICOR_VERSION;

// Each "%s" of `format`, left to right, takes the next value as it stands.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Prints the fatal message, without a line end, and ends the process with
// status 1 at once: nothing set up before runs afterwards.
[[noreturn]] void handleErr(std::string_view format, const Error& err)
{
    consoleWrite(STDOUT_FILENO, formatMessage(format, {errorText(err)}));
    _exit(1);
}

[[noreturn]] void handleErr(std::string_view format, std::string_view path, const Error& err)
{
    consoleWrite(STDOUT_FILENO, formatMessage(format, {path, errorText(err)}));
    _exit(1);
}

// The answer without its line end: the final line feed and at most one
// carriage return before it.
std::string_view withoutLineEnd(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

// The folder whose entries are listed: `outPath` without its last element.
std::string listedFolder(const std::string& outPath)
{
    size_t slash = outPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return outPath.substr(0, slash);
}

} // namespace

int main()
{
    restoreBrokenPipeSignal();
    sys::ignoreFileSizeSignal();

    consoleWrite(STDOUT_FILENO, std::string("Vellicor generate tool, Version ").append(VersionNum).append("\n\r"));

    CwdResult cwd = currentDir();
    if (cwd.err)
        handleErr("Could not get current working dir: %s", cwd.err);

    consoleWrite(STDOUT_FILENO, "Enter the directory path with text files [" + cwd.path + "]\n\r");

    LineRead line = readText(STDIN_FILENO);
    if (line.err)
        handleErr("Could not get current dir: %s", line.err);
    std::string_view answer = withoutLineEnd(line.text);
    const std::string workingDir = answer.empty() ? cwd.path : std::string(answer);

    // The output folder, the list of text files, the announcement and the bar.
    const std::string outPath = joinPath(workingDir, "qrcodes");
    if (Error err = makeDirAll(outPath))
        handleErr("Could not create output folder: %s", err);
    const std::vector<std::string> files = listTextFiles(listedFolder(outPath));
    consoleWrite(STDOUT_FILENO,
        "Generating " + std::to_string(files.size()) + " QR Codes from files in " + workingDir + "...\n\r");
    ProgressBar bar(static_cast<int64_t>(files.size()), stderrBarIo());

    // One image per listed file, in list order; the first failure ends the run.
    for (const std::string& file : files) {
        OpenResult f = openForReading(file);
        if (f.err)
            handleErr("Could not open file '%s': %s", file, f.err);
        ReadResult content = readWholeFile(file);
        if (content.err)
            handleErr("Could not open file '%s': %s", file, content.err);
        std::string_view name = baseName(file);
        name.remove_suffix(4); // ".txt"
        const std::string outfile = outPath + "/" + std::string(name) + ".png";
        if (Error err = writeQrImage(content.content, outfile))
            handleErr("Could not create qr code for file '%s': %s", file, err);
        (void)bar.advance();
        (void)sys::close(f.fd);
    }

    consoleWrite(STDOUT_FILENO, "Done!\n");
    return 0;
}
