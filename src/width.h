// The number of terminal cells that a text of the progress bar occupies.
#pragma once

#include <string_view>

// East Asian mode from the first non-empty of LC_ALL, LC_CTYPE and LANG
// (each may be null). Off for "C", "POSIX", "C.*", "C-*" and empty; on for a
// multi-byte charset unless it begins with "u" outside ja/ko/zh locales or
// ends in "@cjk_narrow".
bool eastAsianMode(const char* lcAll, const char* lcCtype, const char* lang);

// eastAsianMode() of this process's environment, read once at first use.
bool eastAsianModeAtStart();

// Cells of `text` (UTF-8): one per character, carriage returns none, and the
// full block U+2588 two in East Asian mode.
int displayWidth(std::string_view text, bool eastAsian);
