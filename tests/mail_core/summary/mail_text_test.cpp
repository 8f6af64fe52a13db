/*
 * Tests the path from raw message bytes to preview text: undoing the transfer encoding, decoding
 * the charset, reducing HTML to visible text, decoding entities and shortening the result. For
 * HTML a slow chain of regular expressions serves as the reference. It is first checked against a
 * hand-written table, then compared with the real function on thousands of generated pages.
 * Separate tests cover very long input, where the chain would be too slow, and input cut off in
 * the middle of a tag, escape or character.
 */
#include "summary/mail_text.h"

#include "support/param_name.h"
#include "util/ecma_regex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace olvik {
namespace {

// htmlToText written as the chain of global pattern replacements it must
// agree with: slow on long or hostile input, exact on anything short.
QString replaceEvery(const QString &text, const QString &pattern, EcmaFlags flags, const QString &with) {
  // Works on a copy because QString::replace() edits in place and the text is const.
  return QString(text).replace(ecmaRegex(pattern, flags), with);
}

// The order of the steps carries the meaning. Closed comments and invisible blocks go first, so
// whatever opener is still left must be unclosed and can cut the text. Tags are turned into breaks
// or spaces only after that, since removing them earlier would leave style rules and scripts
// behind as visible text.
QString htmlToTextByPatterns(const QString &html) {
  QString text = replaceEvery(html, u"<!--.*?-->"_qs, {.dotAll = true}, u" "_qs);
  // The back-reference lets a block end only at a closer of its own name, and the lazy match takes
  // the first one. The word boundary keeps "<header>" from being read as "<head>".
  text = replaceEvery(text, u"<(style|script|head|title|noscript|template)\\b[^>]*>.*?</\\1\\s*>"_qs,
                      {.ignoreCase = true, .dotAll = true}, u" "_qs);
  // A hidden element also ends at the first closer of its name, nested or not: in a hidden
  // "<div>a<div>b</div>c</div>" the "c" stays visible.
  text = replaceEvery(text, u"<(div|span|p)\\b[^>]*display\\s*:\\s*none[^>]*>.*?</\\1\\s*>"_qs,
                      {.ignoreCase = true, .dotAll = true}, u" "_qs);
  // A comment opener that survived the first step has no end, so the rest of the text belongs to
  // it.
  if (const qsizetype open = text.indexOf(u"<!--"_qs); open >= 0) text.truncate(open);
  // The list leaves out head, so a head that is never closed does not take the body with it.
  const QRegularExpressionMatch unclosed =
      ecmaRegex(u"<(style|script|title|noscript|template)\\b", {.ignoreCase = true}).match(text);
  if (unclosed.hasMatch()) text.truncate(unclosed.capturedStart());
  // Drops a tag cut off by the end of the input. The character after "<" must be a letter, "!" or
  // "/", which keeps "y < z" intact.
  const QRegularExpressionMatch openAtEnd = ecmaRegex(u"<[!/a-zA-Z][^>]*$").match(text);
  if (openAtEnd.hasMatch()) text.replace(openAtEnd.capturedStart(), openAtEnd.capturedLength(), u" "_qs);
  // Must run before the next step, which would turn these tags into plain spaces and join the
  // lines.
  text = replaceEvery(text, u"<\\s*(br|/p|/div|/tr|/li|/h[1-6]|/table|/blockquote|hr)\\b[^>]*>"_qs,
                      {.ignoreCase = true}, u"\n"_qs);
  // Needs at least one character between the brackets, so "<>" stays. "a < b and c > d" loses
  // everything from "<" to ">" and ends up as "a d".
  text = replaceEvery(text, u"<[^>]+>"_qs, {}, u" "_qs);
  // What is left of the markup goes through the entity and line steps of
  // htmlToText itself, its "<" masked so that no tag step sees one.
  constexpr QChar kMask(0xE000);
  return htmlToText(text.replace(u'<', kMask)).replace(kMask, u'<');
}

// One case of the table below. The name becomes part of the test name and is also what a failure
// prints.
struct TextRow {
  const char *name;
  QString input;
  QString expected;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing row would be printed as
// raw bytes.
void PrintTo(const TextRow &row, std::ostream *os) { *os << row.name; }

class HtmlToTextTest : public ::testing::TestWithParam<TextRow> {};

TEST_P(HtmlToTextTest, visibleText) { EXPECT_EQ(htmlToText(GetParam().input), GetParam().expected); }

// Holds the reference chain to the same expected texts, so that the generated comparison below
// does not rest on an unchecked model.
TEST_P(HtmlToTextTest, agreesWithThePatternChain) {
  EXPECT_EQ(htmlToTextByPatterns(GetParam().input), GetParam().expected);
}

// The rows that are cut short keep the text before the cut. In entitiesAfterTags "&lt;b&gt;" ends
// as a visible "<b>", because entities are decoded once the tags are gone, and "&amp;amp;" is
// decoded only once, to "&amp;".
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlToTextTest,
    ::testing::Values(
        TextRow{
            "preheaderStyleAndTable",
            R"(<html><head><meta charset="utf-8"><title>Рассылка</title></head><body>)"
            R"(<div style="display:none;max-height:0">Скрытый прехедер</div>)"
            R"(<style type="text/css">td { color: red }</style>)"
            R"(<table><tr><td>Привет,&nbsp;Иван!</td></tr><tr><td>Скидка&nbsp;20%</td><td>до пятницы</td></tr></table>)"
            R"(</body></html>)",
            "Привет, Иван!\nСкидка 20% до пятницы"},
        TextRow{"cutInsideComment", "<p>Начало</p><!-- условный комментарий <p>потом", "Начало"},
        TextRow{"cutInsideStyle", "<p>Начало</p><STYLE>p { color: red } ... ", "Начало"},
        TextRow{"cutInsideTagAtEnd", "<p>Начало</p> текст <a href=\"http://x", "Начало\nтекст"},
        TextRow{"loneLessThanStays", "x <> y < z", "x <> y < z"},
        TextRow{"lessThanUpToGreaterThanIsATag", "a < b and c > d", "a d"},
        TextRow{"commentsAndScriptsGo", "x<!-- a\nb -->y<script>alert(1)</script >z<noscript>n</noscript>", "x y z"},
        TextRow{"hiddenSpanCaseInsensitive", "<SPAN Style='DISPLAY : NONE'>secret</span>shown", "shown"},
        TextRow{"blockBreaks", "a<br>b<BR/>c</p>d</div>e<hr>f</li>g</h3>h</blockquote>i< br >j",
                "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"},
        TextRow{"invisibleBlanksCollapse", "a\u00A0\u200B\u200C \t\uFEFFb\n\n \u00AD \nc", "a b\nc"},
        TextRow{"entitiesAfterTags", "&lt;b&gt; &amp;amp; &laquo;Ёлка&raquo;", "<b> &amp; «Ёлка»"},
        TextRow{"empty", "", ""}),
    test::byRowName);

// Adds near misses such as "</h7>", "<pre>", "<header>" and bare "display:none", which must not be
// taken for the tags they resemble. Expected texts are not needed, since the pattern chain
// supplies them.
TEST(HtmlToTextTest, agreesWithThePatternChainOnGeneratedMarkup) {
  // Pieces of markup that meet, nest, overlap and break off in every order.
  const QString pieces[] = {u"<style>"_qs,
                            u"<STYLE type=x>"_qs,
                            u"</style>"_qs,
                            u"</style >"_qs,
                            u"<script>"_qs,
                            u"</Script>"_qs,
                            u"<head>"_qs,
                            u"</head>"_qs,
                            u"<header>"_qs,
                            u"<title>"_qs,
                            u"</title\n>"_qs,
                            u"<noscript>"_qs,
                            u"</noscript>"_qs,
                            u"<template>"_qs,
                            u"</TEMPLATE>"_qs,
                            u"<!--"_qs,
                            u"-->"_qs,
                            u"<!---->"_qs,
                            u"<div style=\"display:none\">"_qs,
                            u"<span style='DISPLAY : none'>"_qs,
                            u"<p style=display:none>"_qs,
                            u"display:none"_qs,
                            u"</div>"_qs,
                            u"</span>"_qs,
                            u"</P>"_qs,
                            u"<p>"_qs,
                            u"<pre>"_qs,
                            u"<br>"_qs,
                            u"< br/>"_qs,
                            u"<hr>"_qs,
                            u"</h2>"_qs,
                            u"</h7>"_qs,
                            u"</li>"_qs,
                            u"</table>"_qs,
                            u"<td>"_qs,
                            u"<a href=x>"_qs,
                            u"</a>"_qs,
                            u"<"_qs,
                            u">"_qs,
                            u"<>"_qs,
                            u"<p"_qs,
                            u"<!"_qs,
                            u"</"_qs,
                            u"<style"_qs,
                            u"text"_qs,
                            u"слово"_qs,
                            u" "_qs,
                            u"\n"_qs,
                            u"\t"_qs,
                            u"\u00A0"_qs,
                            u"\u200B"_qs,
                            u"&amp;"_qs,
                            u"&nbsp;"_qs,
                            u"&lt;"_qs,
                            u"&#65;"_qs,
                            u"&"_qs,
                            u"x"_qs};
  // A fixed seed repeats the same pages on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
  // Both ends are included, so empty pages occur too. Forty pieces keep the input short enough for
  // the pattern chain.
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 3000; ++round) {
    QString html;
    for (int n = length(random); n > 0; --n) html += pieces[piece(random)];
    // Stops at the first page that differs and prints it, instead of reporting thousands of
    // related failures.
    ASSERT_EQ(htmlToText(html), htmlToTextByPatterns(html)) << html.toStdString();
  }
}

// Each unit opens something that never ends or closes something that never began. An
// implementation that searches to the end of the page for each opener would repeat that search
// 60,000 times.
TEST(HtmlToTextTest, readsAHostilePageOfAMegabyteInOnePassWithTheExpectedText) {
  struct Row {
    const char *name;
    QString unit;     // repeated after a visible paragraph
    QString expected; // for the page, given the unit's repeated text
  };
  // The page length depends on the unit: the 4 characters of "a < " give 240,000, the 33 of the
  // hidden div 1,980,000.
  constexpr int kRepeats = 60'000;
  // A hidden div without a closer hides nothing, so its words remain. The tags between them become
  // spaces that collapse, and the end is trimmed.
  const QString hidden = u"hidden "_qs.repeated(kRepeats).trimmed();
  const QString lessThan = u"a < "_qs.repeated(kRepeats).trimmed();
  const Row rows[] = {
      {"unclosedStyles", u"<style>p{color:red}"_qs, u"Текст"_qs},
      {"unclosedHiddenDivs", u"<div style=\"display:none\">hidden "_qs, u"Текст\n"_qs + hidden},
      {"tagsThatNeverEnd", u"<p class=\"x\" title=\"a < b"_qs, u"Текст"_qs},
      {"commentsNeverClosed", u"<!-- x <br"_qs, u"Текст"_qs},
      {"openersWithoutAnEnd", u"<style<script "_qs, u"Текст"_qs},
      {"lessThanWithoutTags", u"a < "_qs, u"Текст\n"_qs + lessThan},
      {"hidingWordsWithoutATag", u"<div display:none "_qs, u"Текст"_qs},
      {"closersWithoutOpeners", u"</style></div></span>"_qs, u"Текст"_qs},
  };
  for (const Row &row : rows) {
    // Built before the timer starts, so only the conversion is measured.
    const QString page = u"<p>Текст</p>"_qs + row.unit.repeated(kRepeats);
    QElapsedTimer timer;
    timer.start();
    const QString text = htmlToText(page);
    // Only a guard against work growing with the square of the length (which
    // takes many minutes here), loose enough for a loaded machine under the
    // sanitizers; the figures are in bench/html_text_bench.
    EXPECT_LT(timer.elapsed(), 60'000) << row.name;
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

// Twelve million characters inside one block must vanish both when the block is closed and when
// the input ends within it. In the closed case the text after the block still has to appear.
TEST(HtmlToTextTest, dropsInvisibleBlocksOfAnyLength) {
  const QString huge = QStringLiteral("<p>Видно</p><style>") + QString(12'000'000, u'x') +
                       QStringLiteral("</style><div style=\"display:none\">прехедер</div><p>и&nbsp;это</p>");
  EXPECT_EQ(htmlToText(huge), QStringLiteral("Видно\nи это"));

  const QString unclosed = QStringLiteral("<b>Текст</b><script>") + QString(12'000'000, u'y');
  EXPECT_EQ(htmlToText(unclosed), QStringLiteral("Текст"));
}

// A reference needs its semicolon, and names are case-sensitive, so "&amp " and "&AMP;" stay as
// written. 1114112 is 0x110000, one past the last Unicode code point, and is left alone, as is a
// number too large for an integer. The surrogate 0xD800 becomes the replacement character, and the
// zero-width names decode to nothing.
TEST(DecodeHtmlEntitiesTest, table) {
  const std::pair<const char *, const char *> rows[] = {
      {"&#x41;&#65;&amp;&nbsp;&unknown;", "AA& &unknown;"},
      {"&#X1F600;", "\U0001F600"},
      {"&#1114112; &#99999999999999999999;", "&#1114112; &#99999999999999999999;"},
      {"&#xD800;", "\uFFFD"},
      {"&AMP; &amp &#; &#x; &&lt;", "&AMP; &amp &#; &#x; &<"},
      {"&zwnj;&zwj;&shy;&rub;&mdash;", "₽—"},
      {"no entities", "no entities"},
  };
  for (const auto &[input, expected] : rows)
    EXPECT_EQ(decodeHtmlEntities(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

// A single "<p>" is not enough, while "<P>" together with "<BR>" is. A pair of "<b>" tags does not
// count, so plain text with a little inline markup stays plain.
TEST(LooksLikeHtmlTest, table) {
  const std::pair<const char *, bool> rows[] = {
      {"<div>a</div>", true},           {"<P>one<BR>", true},       {"<a href=\"x\">link</a>", true},
      {"just <b>bold</b> text", false}, {"<p>one tag only", false}, {"x < y and <pre> is not counted", false},
      {"<!DOCTYPE html><html>", true},
  };
  for (const auto &[input, expected] : rows) EXPECT_EQ(looksLikeHtml(QString::fromUtf8(input)), expected) << input;
}

// Quoted lines, lines that introduce a quote and links to a web version are left out, and a line
// of "--", with or without a trailing space, ends the text. A lone carriage return also breaks a
// line, which is how the signature in the first row is found.
TEST(PreviewFromTextTest, table) {
  const std::pair<QString, QString> rows[] = {
      {"Привет!\n\nКак дела?\r\n> цитата\r-- \nподпись", "Привет! Как дела?"},
      {"Привет\n--\nподпись", "Привет"},
      {"Иван Петров пишет:\n> old", ""},
      {"Ответ выше\nВ пн, 3 июня 2024 г. в 10:00, Иван <ivan@x.ru> написал(а):\n> old", "Ответ выше"},
      {"On Mon, Jun 3, 2024 at 10:00 AM Ivan <i@x> wrote:\n> old", ""},
      {"View this email in browser\nВеб-версия письма\nСодержание", "Содержание"},
      {"  a \t\u00A0 b  ", "a b"},
  };
  for (const auto &[input, expected] : rows) EXPECT_EQ(previewFromText(input), expected) << input.toStdString();
}

// The limit is 240 UTF-16 units plus the ellipsis, hence 241. Forty words of 6 characters fill the
// 240 exactly, so the cut falls on a space, which has to go before the ellipsis is added.
TEST(PreviewFromTextTest, cutsLongTextAt240WithEllipsis) {
  const QString word = QStringLiteral("слово ");
  const QString preview = previewFromText(word.repeated(100));
  EXPECT_LE(preview.size(), 241);
  EXPECT_TRUE(preview.endsWith(QChar(0x2026)));
  EXPECT_FALSE(preview.chopped(1).endsWith(u' '));

  // Never ends in half a surrogate pair.
  const QString emoji = QString(239, u'a') + QStringLiteral("\U0001F600 tail");
  // The emoji takes units 240 and 241. A cut at 240 would keep only its first half, so the result
  // stops at 239.
  const QString cut = previewFromText(emoji);
  EXPECT_EQ(cut, QString(239, u'a') + QChar(0x2026));

  // A text of exactly the limit is not shortened and gets no ellipsis.
  EXPECT_EQ(previewFromText(QString(240, u'b')), QString(240, u'b'));
}

// Checks that the limit counts collapsed text. Blanks at either end use up none of the 240
// characters, and blanks after the last visible character do not bring in an ellipsis.
TEST(PreviewFromTextTest, collapsesBlankRunsAndCutsLongLines) {
  const QString word = QStringLiteral("слово\u00A0\t ");
  const QString longLine = word.repeated(2000); // one line far past the limit
  // The input as it should look once each blank run is one space. Its character 240 is a space, so
  // the expected preview keeps 239.
  const QString collapsedLine = QStringLiteral("слово ").repeated(2000);
  const QString ideographic(600, QChar(0x3000)); // white space that does not collapse
  // Ideographic spaces are trimmed at the ends but kept inside: 239 letters followed by 600 of
  // them and a "c" are cut at 240, and the one left before the cut is trimmed. In the last row 14
  // repeats give 252 characters, enough to take 240 from, and the cut may fall inside a word.
  const std::pair<QString, QString> rows[] = {
      {longLine, collapsedLine.left(239) + QChar(0x2026)},
      {QStringLiteral("a \t\u00A0\u200B\u200C\u200D\u034F\uFEFF\u00AD\u2007 b"), QStringLiteral("a b")},
      {QStringLiteral("a\u200B\n\u200Bb"), QStringLiteral("a b")}, // one run across the line break
      {QStringLiteral("\u200B\u3000x"), QStringLiteral("x")},
      {QString(240, u'b') + QStringLiteral(" \u200B "), QString(240, u'b')},
      {QString(240, u'b') + ideographic, QString(240, u'b')},
      {QStringLiteral("\u200B") + QString(240, u'b'), QString(240, u'b')},
      {QStringLiteral("\u200B ") + QString(239, u'b') + QStringLiteral(" c"), QString(239, u'b') + QChar(0x2026)},
      {QString(241, u'b'), QString(240, u'b') + QChar(0x2026)},
      {QString(239, u'b') + ideographic + QStringLiteral("c"), QString(239, u'b') + QChar(0x2026)},
      {QString(500, u' ') + QString(300, QChar(0x00A0)) + QString(250, u'd'), QString(240, u'd') + QChar(0x2026)},
      {QStringLiteral("Веб-версия письма: ") + QString(100, u'w') + QStringLiteral("\r\nТекст"),
       QStringLiteral("Текст")},
      {QStringLiteral("View this email in browser") + QString(36, u'x') + QStringLiteral("\U0001F600 tail\nТекст"),
       QStringLiteral("Текст")},
      {QString(60, u'q') + QStringLiteral(" Иван написал:\n> old"), QString()},
      {QStringLiteral("line one\nline two\n").repeated(30),
       QStringLiteral("line one line two ").repeated(14).left(240) + QChar(0x2026)},
  };
  // Only the first 80 characters are printed, because some inputs run to thousands.
  for (const auto &[input, expected] : rows)
    EXPECT_EQ(previewFromText(input), expected) << input.left(80).toStdString();
}

TEST(DecodeTransferEncodingTest, table) {
  struct Row {
    QByteArray input;
    const char *encoding;
    QByteArray expected;
  };
  // Base64 may lack padding: "QUI" holds 18 bits, two bytes with 2 bits left over. A lone "Q" has
  // only 6 bits and gives nothing, and "=" in the middle voids the whole input. In
  // quoted-printable a "=" at a line end joins the lines, the broken escape "=4" is kept as text,
  // and bare line feeds become CRLF. An unknown or empty encoding passes the bytes through.
  const Row rows[] = {
      {"0J/RgNC40LLQtdGC", " Base64 ", "Привет"},
      {"0J/Rg\r\nNC40LLQ\ntdGC", "base64", "Привет"},
      {"QUI", "base64", "AB"},
      {"QQ", "base64", "A"},
      {"Q", "base64", ""},
      {"QU=JD", "base64", ""},
      {"a=\r\nb=3D=3d=4\r\nc=\nd", "quoted-printable", "ab===4\r\ncd"},
      {"=D0=9F=D1=80", "Quoted-Printable", "Пр"},
      {"line1\nline2\n", "quoted-printable", "line1\r\nline2\r\n"},
      {"as is=3D", "8bit", "as is=3D"},
      {"as is", "", "as is"},
  };
  for (const Row &row : rows)
    EXPECT_EQ(decodeTransferEncoding(row.input, QString::fromUtf8(row.encoding)), row.expected)
        << row.input.toStdString();
}

// The transfer encoding is undone first and the charset applied to the result, so "=F0=D2" becomes
// two KOI8-R bytes and then two letters. Charset names may carry quotes, blanks and capitals.
TEST(DecodeTextTest, charsets) {
  const QByteArray koi8 = QByteArray::fromHex("f0d2c9d7c5d4");   // "Привет"
  const QByteArray cp1251 = QByteArray::fromHex("cff0e8e2e5f2"); // "Привет"
  EXPECT_EQ(decodeText(koi8, "koi8-r", "8bit"), QStringLiteral("Привет"));
  EXPECT_EQ(decodeText(cp1251, " \"Windows-1251\" ", {}), QStringLiteral("Привет"));
  EXPECT_EQ(decodeText("0J/RgNC40LLQtdGC", "\"UTF-8\"", "base64"), QStringLiteral("Привет"));
  // 0xFF and 0xFE never occur in UTF-8. With no charset given they are dropped and leave no
  // replacement characters.
  EXPECT_EQ(decodeText("ok\xff\xfe!", QString(), QString()), QStringLiteral("ok!"));
  EXPECT_EQ(decodeText("plain", "us-ascii", "7bit"), QStringLiteral("plain"));
  EXPECT_EQ(decodeText("=F0=D2", "koi8-r", "quoted-printable"), QStringLiteral("Пр"));
}

// Covers bodies of which only the beginning was fetched, where the last escape, base64 group or
// character may be incomplete.
TEST(DecodePartialTextTest, cutStarts) {
  // A quoted-printable start cut one character after "=" loses the cut escape.
  EXPECT_EQ(decodePartialText("abc=D", "utf-8", "quoted-printable"), "abc");
  EXPECT_EQ(decodePartialText("abc=", "utf-8", "quoted-printable"), "abc");
  // An escape that is complete at the very end is decoded, not mistaken for a cut one.
  EXPECT_EQ(decodePartialText("abc=3D", "utf-8", "quoted-printable"), "abc=");
  // A base64 start of 4n+2 characters decodes only the first 4n.
  EXPECT_EQ(decodePartialText("QUJDRE", "utf-8", "base64"), "ABC");
  EXPECT_EQ(decodePartialText("QU=JDRE", "utf-8", "base64"), "");
  // A multi-byte character cut at the end disappears.
  EXPECT_EQ(decodePartialText(QByteArray("Привет").chopped(1), "utf-8", QString()), QStringLiteral("Приве"));
  // In a single-byte charset a cut cannot split a character, so three bytes give three letters.
  EXPECT_EQ(decodePartialText(QByteArray::fromHex("f0d2c9"), "koi8-r", "8bit"), QStringLiteral("При"));
}

} // namespace
} // namespace olvik
