// The number of terminal cells that a text of the progress bar occupies.
#pragma once

#include <cstddef>
#include <string_view>

// East Asian mode from the first non-empty of LC_ALL, LC_CTYPE and LANG
// (each may be null). Off for "C", "POSIX", values beginning with "C." or
// "C-", and when all three are empty or unset. Otherwise on when the charset
// (after the first ".", cut before any "@") is a multi-byte one and either
// does not begin with "u" or the value begins with "ja", "ko" or "zh"; off
// when the charset ends in "@cjk_narrow" and when the value has no charset.
bool eastAsianMode(const char* lcAll, const char* lcCtype, const char* lang);

// eastAsianMode() of this process's environment, read once at first use and
// the same for the rest of the run.
bool eastAsianModeAtStart();

// Cells of `text`, taken as UTF-8: one per character, none for a carriage
// return, and two for the full block U+2588 in East Asian mode. A byte that
// cannot start a character (a stray continuation byte) counts none.
std::size_t displayWidth(std::string_view text, bool eastAsian);
