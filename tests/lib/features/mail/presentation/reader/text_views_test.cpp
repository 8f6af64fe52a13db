/*
 * Checks how a plain text mail is prepared for reading: where its quote is cut off, which
 * addresses become links, how its own markup is escaped and how a long text is divided into
 * blocks. The free functions are driven by tables of input and expected output. PlainMessageModel
 * is then checked as the place where these meet: setText() splits and links a text, a short one at
 * once and a long one away from the UI thread, and setQuoteShown() adds the quote's row. Rows of a
 * long text appear only after the event loop has run.
 */
#include "features/mail/presentation/reader/message_links.h"
#include "features/mail/presentation/reader/plain_message_model.h"
#include "features/mail/presentation/reader/quote_split.h"
#include "support/model_tester.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct QuoteCase {
  const char *name;
  const char *text;
  const char *main;
  const char *quote;
};

class SplitQuote : public ::testing::TestWithParam<QuoteCase> {};

// Both halves are compared, so a row also pins what happens to the blank space at the cut: it
// belongs to neither half.
TEST_P(SplitQuote, cutsWhereTheQuoteBegins) {
  const SplitText split = splitQuote(QString::fromUtf8(GetParam().text));
  EXPECT_EQ(split.main.toStdString(), GetParam().main);
  EXPECT_EQ(split.quote.toStdString(), GetParam().quote);
}

// One line starting with ">" is not enough to begin a quote, but two in a row are, and an
// attribution or separator line does so alone. A quote reaches to the end of the text, even over
// lines without ">". Line ends inside a quote come out as "\n", while a text without a quote keeps
// its "\r\n" and loses only its trailing blank space.
const QuoteCase kQuoteCases[] = {
    {"englishAttribution", "Hello!\n\nOn Mon, Bob <b@x.example> wrote:\n> earlier\n", "Hello!",
     "On Mon, Bob <b@x.example> wrote:\n> earlier"},
    {"russianAttributionWithCrLf", "Привет\r\n\r\n12 мая Иван написал(а):\r\n> текст", "Привет",
     "12 мая Иван написал(а):\n> текст"},
    {"attributionCaseAndSpaces", "Ok\n  Анна ПИШЕТ :  \nquoted", "Ok", "Анна ПИШЕТ :  \nquoted"},
    {"singleQuotedLineIsNoQuote", "See:\n> one line\nmore  \n", "See:\n> one line\nmore", ""},
    {"twoQuotedLinesStartIt", "See:\n> one\n>two\ntail", "See:", "> one\n>two\ntail"},
    {"originalMessageSeparator", "Top\n-----Original Message-----\nFrom: a", "Top",
     "-----Original Message-----\nFrom: a"},
    {"separatorIsCaseSensitive", "Top\n-----original message-----\n", "Top\n-----original message-----", ""},
    {"noQuoteKeepsLineBreaks", "a\r\nb\n\n", "a\r\nb", ""},
    {"wroteMustEndTheLine", "He wrote: hi\n", "He wrote: hi", ""},
    {"quoteAtTheStart", "> a\n> b", "", "> a\n> b"},
};

// The row's name becomes part of the test's name. GoogleTest takes only letters, digits and
// underscores there and needs each name to be unique within the suite, which a new row must
// respect.
INSTANTIATE_TEST_SUITE_P(Cases, SplitQuote, ::testing::ValuesIn(kQuoteCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LinkCase {
  const char *name;
  const char *text;
  std::vector<std::pair<std::string, std::string>> links; // matched text, URI
};

class FindTextLinks : public ::testing::TestWithParam<LinkCase> {};

// Start and length count UTF-16 units of the QString, not UTF-8 bytes. The row with Cyrillic
// before and inside the link would give a wrong piece of text if the two were mixed up.
TEST_P(FindTextLinks, findsWebAndMailAddresses) {
  const QString text = QString::fromUtf8(GetParam().text);
  std::vector<std::pair<std::string, std::string>> found;
  for (const TextLink &link : findTextLinks(text))
    found.emplace_back(text.mid(link.start, link.length).toStdString(), link.uri.toString().toStdString());
  EXPECT_EQ(found, GetParam().links);
}

const LinkCase kLinkCases[] = {
    {"wwwAtSentenceEnd", "Visit www.example.com.", {{"www.example.com", "https://www.example.com"}}},
    {"trailingPunctuationStaysOut",
     "(see https://a.example/x?y=1), or http://b.example/p]!",
     {{"https://a.example/x?y=1", "https://a.example/x?y=1"}, {"http://b.example/p", "http://b.example/p"}}},
    {"plusAddress",
     "write to ivan+mail@example.co.uk!",
     {{"ivan+mail@example.co.uk", "mailto:ivan+mail@example.co.uk"}}},
    {"capitalSchemeNotLinked", "HTTP://EXAMPLE.COM/PATH", {}},
    {"tooShortAfterScheme", "http://a", {}},
    {"stopsAtQuotesAndBrackets",
     "<https://a.example/q>\"https://b.example\"",
     {{"https://a.example/q", "https://a.example/q"}, {"https://b.example", "https://b.example"}}},
    {"addressWithoutDotIsNoLink", "user@localhost", {}},
    {"cyrillicAroundLinks",
     "Ссылка: https://пример.рф/путь — смотри",
     {{"https://пример.рф/путь", "https://пример.рф/путь"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindTextLinks, ::testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LinkifiedText, escapesTheMailsMarkupAndLinksOnlyWhatThePatternsFind) {
  const QString html = linkifiedText(QStringLiteral("<b>hi</b> & <a href=\"https://evil.example\">x</a>\n"
                                                    "www.ok.example"),
                                     QColor(0x43, 0x3B, 0xCA));
  EXPECT_TRUE(html.startsWith(QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=&quot;")));
  // The mail's own anchor is escaped to "&lt;a" and doesn't count. The two links are the address
  // found inside its href text and the www address on the second line.
  EXPECT_EQ(html.count(QStringLiteral("<a ")), 2);
  // The colour passed as 0x43, 0x3B, 0xCA is written into each link's style as "#433bca".
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://evil.example\" style=\"color:#433bca; "
                                           "text-decoration: underline;\">https://evil.example</a>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<br><a href=\"https://www.ok.example\"")));
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
}

// The quote's text is ready while it is still folded; showing it changes the button's label. A
// later text without a quote must also take the button's reason away, hence the second setText().
TEST(PlainMessageModel, foldsTheQuoteBehindAButton) {
  PlainMessageModel model;
  test::checkModel(&model);
  model.setText(QStringLiteral("Привет\n\nOn Mon, Bob wrote:\n> старое"));
  EXPECT_TRUE(model.hasQuote());
  EXPECT_FALSE(model.quoteShown());
  EXPECT_EQ(model.quoteButtonText(), QStringLiteral("Показать цитату"));
  EXPECT_EQ(model.mainText(), QStringLiteral("Привет"));
  EXPECT_EQ(model.quoteText(), QStringLiteral("On Mon, Bob wrote:<br>&gt; старое"));
  model.setQuoteShown(true);
  EXPECT_EQ(model.quoteButtonText(), QStringLiteral("Скрыть цитату"));
  model.setText(QStringLiteral("Только текст"));
  EXPECT_FALSE(model.hasQuote());
}

// With a limit of 7, "ab\ncd\nef" is cut at its last line break within reach, and that break is
// dropped: "ab\ncd" and "ef". A break right after the seventh character counts too, so nine breaks
// become seven, one dropped and one left. A space stays with the block it ends: "ab cd " and
// "efgh".
TEST(TextBlocks, cutsAfterALineThenAfterASpaceThenAtTheLimitNeverInsideAPair) {
  // This character takes two UTF-16 units. After "abcdef" a cut at 7 would fall between them, so
  // the block must end at 6.
  const QString pair = QString::fromUcs4(U"\U0001F600", 1);
  const struct {
    QString text;
    QStringList blocks;
  } rows[] = {
      {QStringLiteral("abc"), {QStringLiteral("abc")}},
      {QString(), {QString()}},
      {QStringLiteral("ab\ncd\nef"), {QStringLiteral("ab\ncd"), QStringLiteral("ef")}},
      {QStringLiteral("abcdefg\nh"), {QStringLiteral("abcdefg"), QStringLiteral("h")}},
      {QStringLiteral("\n\n\n\n\n\n\n\n\n"), {QStringLiteral("\n\n\n\n\n\n\n"), QStringLiteral("\n")}},
      {QStringLiteral("ab cd efgh"), {QStringLiteral("ab cd "), QStringLiteral("efgh")}},
      {QStringLiteral("abcdefghijklmnopq"),
       {QStringLiteral("abcdefg"), QStringLiteral("hijklmn"), QStringLiteral("opq")}},
      {QStringLiteral("abcdef") + pair + QStringLiteral("x"), {QStringLiteral("abcdef"), pair + QStringLiteral("x")}},
  };
  for (const auto &row : rows) EXPECT_EQ(textBlocks(row.text, 7), row.blocks) << row.text.toStdString();
}

TEST(PlainMessageModel, aLongTextIsBuiltOffTheUiThreadInBlocksAndKeepsEveryCharacter) {
  PlainMessageModel model;
  test::checkModel(&model);
  QString line;
  for (int i = 0; i < 40; ++i) line += QStringLiteral("слово user%1@example.org ").arg(i);
  QString text;
  while (text.size() < 4 * PlainMessageModel::kOneBlockChars) text += line + u'\n';
  model.setText(text + QStringLiteral("\nOn Mon, Bob wrote:\n> <b>старое</b>"));
  // Built elsewhere: nothing yet, and the UI thread is free to draw.
  EXPECT_TRUE(model.building());
  EXPECT_EQ(model.rowCount(), 0);
  // Waiting runs the event loop, through which the finished rows reach the model. A timeout must
  // stop the test, as everything below reads those rows.
  ASSERT_TRUE(test::waitUntil([&] { return !model.building(); }, 30'000));

  // The last row is the quote's button and is left out of the count. This is a lower bound, since
  // blocks that end at a line break may be shorter than the limit.
  ASSERT_GE(model.rowCount() - 1, text.size() / PlainMessageModel::kBlockChars);
  EXPECT_TRUE(model.hasQuote());
  const int button = model.rowCount() - 1;
  EXPECT_EQ(model.data(model.index(button), PlainMessageModel::KindRole).toInt(), PlainMessageModel::QuoteButton);
  qsizetype links = 0;
  for (int row = 0; row < button; ++row) {
    EXPECT_EQ(model.data(model.index(row), PlainMessageModel::KindRole).toInt(), PlainMessageModel::TextBlock);
    const QString block = model.data(model.index(row), PlainMessageModel::TextRole).toString();
    links += block.count(QStringLiteral("<a href=\"mailto:"));
  }
  // An address cut in two by a block's end would lose its link, so equal counts show that no cut
  // fell inside one. The quote holds no "@" and doesn't disturb the sum.
  EXPECT_EQ(links, text.count(u'@'));

  model.setQuoteShown(true);
  // The text rows take 0 to button - 1, the button sits at index button and the quote follows,
  // which makes button + 2 rows.
  ASSERT_EQ(model.rowCount(), button + 2);
  EXPECT_EQ(model.data(model.index(button + 1), PlainMessageModel::KindRole).toInt(), PlainMessageModel::QuoteBlock);
  EXPECT_TRUE(model.data(model.index(button + 1), PlainMessageModel::TextRole)
                  .toString()
                  .contains(QStringLiteral("&lt;b&gt;старое&lt;/b&gt;")));

  // A new text that is short replaces a long one still being built.
  model.setText(text);
  model.setText(QStringLiteral("коротко"));
  EXPECT_EQ(model.rowCount(), 1);
  // The replaced build has to finish first and deliver what it queued second. Only then does the
  // last check prove that a late result is dropped.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(model.mainText(), QStringLiteral("коротко"));
}

} // namespace
} // namespace olvik
