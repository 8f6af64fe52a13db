#include "util/ecma_regex.h"

#include "support/param_name.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct Row {
  const char16_t *pattern;
  EcmaFlags flags;
  const char16_t *subject;
  bool matches;
};

void PrintTo(const Row &row, std::ostream *os) { *os << QString::fromUtf16(row.pattern).toStdString(); }

class EcmaRegexTest : public ::testing::TestWithParam<Row> {};

TEST_P(EcmaRegexTest, matchesLikeEcmaScript) {
  const Row row = GetParam();
  const QRegularExpression re = ecmaRegex(QStringView(row.pattern), row.flags);
  ASSERT_TRUE(re.isValid()) << re.errorString().toStdString() << " in " << re.pattern().toStdString();
  EXPECT_EQ(re.match(QStringView(row.subject)).hasMatch(), row.matches)
      << QString::fromUtf16(row.pattern).toStdString() << " on " << QString::fromUtf16(row.subject).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, EcmaRegexTest,
    ::testing::Values(
        // \d and \w are ASCII only; \b follows \w.
        Row{u"^\\d+$", {}, u"123", true}, Row{u"^\\d+$", {}, u"١٢٣", false}, Row{u"^\\w+$", {}, u"abc_1", true},
        Row{u"^\\w+$", {}, u"код", false}, Row{u"\\bкод\\b", {}, u"ваш код 1234", false},
        Row{u"\\bcode\\b", {}, u"your code: 1", true},
        // \s includes the Unicode spaces; \S excludes them.
        Row{u"a\\sb", {}, u"a\u00A0b", true}, Row{u"a\\sb", {}, u"a\u2009b", true},
        Row{u"a\\Sb", {}, u"a\u00A0b", false}, Row{u"[\\s,]+", {}, u"\uFEFF", true},
        // \S inside a class excludes the same Unicode spaces.
        Row{u"a[\\S,]b", {}, u"a\u00A0b", false}, Row{u"a[\\S,]b", {}, u"a\u3000b", false},
        Row{u"a[\\S]b", {}, u"aяb", true}, Row{u"a[\\S]b", {}, u"a\U0001F600b", true},
        Row{u"a[^\\S]b", {}, u"a\u2028b", true},
        // $ is the very end unless multiline; never before a final newline.
        Row{u"abc$", {}, u"abc\n", false}, Row{u"abc$", {.multiline = true}, u"abc\nx", true},
        Row{u"^x", {.multiline = true}, u"abc\rx", true}, Row{u"^x", {}, u"abc\nx", false},
        // . stops at every ECMAScript line terminator unless dotAll.
        Row{u"a.b", {}, u"a\rb", false}, Row{u"a.b", {}, u"a\u2028b", false},
        Row{u"a.b", {.dotAll = true}, u"a\nb", true},
        // Case folding covers Cyrillic; Unicode properties and lookbehind work.
        Row{u"код", {.ignoreCase = true}, u"КОД", true}, Row{u"^\\p{L}+$", {}, u"Привет", true},
        Row{u"(?<![\\d])\\d{4}(?!\\d)", {}, u"12345", false}, Row{u"(?<![\\d])\\d{4}(?!\\d)", {}, u"x 1234 y", true},
        // Unicode escapes, also beyond the basic plane and as surrogate pairs.
        Row{u"\\u041a", {}, u"К", true}, Row{u"\\u{1F600}", {}, u"\U0001F600", true},
        Row{u"\\uD83D\\uDE00", {}, u"\U0001F600", true},
        // Empty classes.
        Row{u"a[]b", {}, u"ab", false}, Row{u"a[^]b", {}, u"a\nb", true}),
    [](const auto &info) {
      return test::paramName(info.index, QString::fromUtf16(info.param.pattern) + QStringLiteral(" on ") +
                                             QString::fromUtf16(info.param.subject));
    });

TEST(EcmaRegex, keepsEscapesInsideClasses) { EXPECT_EQ(ecmaToPcre(u"[\\d.$^-]"), QStringLiteral("[\\d.$^-]")); }

} // namespace
} // namespace olvik
