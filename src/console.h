// The console: whole-text writes whose failures are ignored, and the reader
// of the one answer line.
#pragma once

#include <string>
#include <string_view>

#include "errtext.h"

// Hands `text` to descriptor `fd` in one write, continued until every byte
// is out. Failures are ignored: console output never stops a run.
void consoleWrite(int fd, std::string_view text);

// Makes a write to a pipe without a reader end the process by SIGPIPE, even
// when the process was started with the signal ignored or blocked.
void restoreBrokenPipeSignal();

// Reads from `fd` through a 4096-byte buffer up to and including the first
// line feed; a longer line is read whole. Bytes the buffer took beyond the
// line feed are dropped. On success `err` is empty. When the input ends
// before a line feed, `text` holds what came and `err` is "EOF"; when a read
// fails, "read /dev/stdin: <reason>"; when memory runs out before the line
// is whole, `text` is empty and the reason is "cannot allocate memory".
struct LineRead {
    std::string text;
    Error err;
};
LineRead readText(int fd);
