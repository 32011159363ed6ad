/*
 * Decides from locale settings whether the full block is drawn two cells wide, and counts the
 * cells of a text accordingly. The decision isolates the charset of the locale value, folds its
 * case and separators and looks it up in a fixed table. Its result reaches the counting as a plain
 * flag, so the counting itself reads no environment.
 */
#include "width.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

// Charsets of more than one byte per character, lower case and without "-"
// or "_", so that "EUC-JP", "eucJP" and "euc_jp" compare alike. Single-byte
// charsets (ISO-8859-*, KOI8-*, CP125x, TIS-620, ...) are simply not here.
// clang-format off
constexpr std::array<std::string_view, 19> MULTI_BYTE = {
    "utf8", "ujis", "eucjp", "sjis", "shiftjis", "windows31j", "cp932",
    "euckr", "cp949", "johab",
    "euccn", "gb2312", "gbk", "gb18030", "cp936",
    "euctw", "big5", "big5hkscs", "cp950",
};
// clang-format on

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix)
{
    // The size test comes first: for a shorter `s` the subtraction would wrap and substr would
    // throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lowerCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isMultiByte(std::string_view charset)
{
    std::string key;
    for (char c : charset)
        if (c != '-' && c != '_')
            key += c;
    return std::find(MULTI_BYTE.begin(), MULTI_BYTE.end(), key) != MULTI_BYTE.end();
}

} // namespace

bool eastAsianMode(const char* lcAll, const char* lcCtype, const char* lang)
{
    std::string_view value;
    for (const char* v : {lcAll, lcCtype, lang}) {
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    // "C.UTF-8" leaves here, before its charset could count as multi-byte.
    if (value.empty() || value == "C" || value == "POSIX" || startsWith(value, "C.") || startsWith(value, "C-"))
        return false;

    size_t dot = value.find('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string full = lowerCase(value.substr(dot + 1));
    if (endsWith(full, "@cjk_narrow"))
        return false;
    // A view into `full`, which must outlive it. Without an "@" find gives npos and substr keeps
    // the whole text.
    const std::string_view charset = std::string_view(full).substr(0, full.find('@'));
    // "ja_JP.UTF-8" gives "utf-8", matched as "utf8", and turns the mode on through "ja";
    // "en_US.UTF-8" stays off, but "en_US.GBK" is on.
    if (!isMultiByte(charset))
        return false;
    // A UTF-8 terminal draws the block narrow unless its locale is a CJK one.
    return !startsWith(charset, "u") || startsWith(value, "ja") || startsWith(value, "ko") || startsWith(value, "zh");
}

bool eastAsianModeAtStart()
{
    static const bool mode = eastAsianMode(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return mode;
}

std::size_t displayWidth(std::string_view text, bool eastAsian)
{
    constexpr std::string_view FULL_BLOCK = "\xE2\x96\x88";
    std::size_t cells = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes have the form 10xxxxxx, so a character is counted at its lead byte.
        // In East Asian mode "a", a full block and a carriage return make 1 + 2 + 0 = 3 cells from
        // five bytes.
        if (byte == '\r' || (byte & 0xC0) == 0x80)
            continue;
        // compare stops at the end of `text`, so a block cut short is unequal and counts one.
        if (eastAsian && text.compare(i, FULL_BLOCK.size(), FULL_BLOCK) == 0)
            cells += 2;
        else
            cells += 1;
    }
    return cells;
}
