/*
 * Checks two functions from width.h with tables of cases: eastAsianMode, which turns three locale
 * values into a yes or no, and displayWidth, which counts terminal cells with that answer as its
 * second argument. Each loop adds the case's input to the failure trace, since the rows have no
 * names.
 */
#include <gtest/gtest.h>

#include <string>

#include "width.h"

namespace {

TEST(EastAsianMode, FromTheFirstNonEmptyLocaleVariable)
{
    // A null pointer stands for an unset variable, distinct from an empty string, though both are
    // passed over.
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool on;
    };
    // With UTF-8 the language decides, so ja_JP is on and en_US off. With an East Asian charset
    // the mode is on for any language, as in en_US.GBK. A language without a charset is off, and
    // @cjk_narrow in either letter case turns the mode off.
    const Case cases[] = {
        {"ja_JP.UTF-8", nullptr, nullptr, true},
        {"zh_CN.GB2312", nullptr, nullptr, true},
        {"en_US.eucJP", nullptr, nullptr, true},
        {"ko_KR.UTF-8", nullptr, nullptr, true},
        {"zh_TW.utf8", nullptr, nullptr, true},
        {"ko_KR.EUC-KR", nullptr, nullptr, true},
        {"zh_TW.Big5", nullptr, nullptr, true},
        {"zh_HK.BIG5-HKSCS", nullptr, nullptr, true},
        {"ja_JP.SJIS", nullptr, nullptr, true},
        {"ja_JP.Shift_JIS", nullptr, nullptr, true},
        {"zh_CN.GB18030", nullptr, nullptr, true},
        {"en_US.GBK", nullptr, nullptr, true},
        {"ja_JP.eucJP@mod", nullptr, nullptr, true},
        {"en_US.UTF-8", nullptr, nullptr, false},
        {"de_DE.utf8@euro", nullptr, nullptr, false},
        {"C.UTF-8", nullptr, nullptr, false},
        {"C-foo", nullptr, nullptr, false},
        {"C", nullptr, nullptr, false},
        {"POSIX", nullptr, nullptr, false},
        {"ja_JP", nullptr, nullptr, false},
        {"ja_JP.UTF-8@cjk_narrow", nullptr, nullptr, false},
        {"zh_CN.GB2312@CJK_NARROW", nullptr, nullptr, false},
        {"en_US.ISO-8859-1", nullptr, nullptr, false},
        {"ru_RU.KOI8-R", nullptr, nullptr, false},
        {"ja_JP.ISO-8859-1", nullptr, nullptr, false},
        {"ru_RU.CP1251", nullptr, nullptr, false},
        // The first non-empty value decides, even when it turns the mode off.
        {"", "ja_JP.UTF-8", "C", true},
        {nullptr, "", "zh_CN.GB2312", true},
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
        {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", false},
        {"", "", "", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so unset values get a label.
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "(unset)") + " / " + (c.lcCtype ? c.lcCtype : "(unset)") + " / " +
            (c.lang ? c.lang : "(unset)"));
        EXPECT_EQ(eastAsianMode(c.lcAll, c.lcCtype, c.lang), c.on);
    }
}

TEST(DisplayWidth, CountsCharactersAndTheFullBlockByMode)
{
    // The three UTF-8 bytes of U+2588, the one character here whose width depends on the mode.
    const std::string block = "\xE2\x96\x88";
    struct Case {
        std::string text;
        size_t narrow;
        size_t wide;
    };
    // clang-format off
    const Case cases[] = {
        {"", 0, 0},
        {"] 0s", 4, 4},
        {"\r", 0, 0},
        {"\r  33% |" + block + block + "  | (1/3, 5 it/s) [0s:0s]", 34, 36},
        {block + block + block, 3, 6},
        {"\xC3\xA9", 1, 1},     // other characters stay one cell
        {"\xE2\x96\x89", 1, 1}, // U+2589, a neighbour of the block
        {"\xE2\x96", 1, 1},     // a cut-off block is one character
    };
    // clang-format on
    for (const Case& c : cases) {
        // PrintToString shows the carriage return as an escape, so it cannot garble the report.
        SCOPED_TRACE(testing::PrintToString(c.text));
        // For the progress line, the return counts 0 and the rest 7 + 2 blocks + 2 spaces + 23 =
        // 34; in wide mode the two blocks take 4 cells, giving 36.
        EXPECT_EQ(displayWidth(c.text, false), c.narrow);
        EXPECT_EQ(displayWidth(c.text, true), c.wide);
    }
}

} // namespace
