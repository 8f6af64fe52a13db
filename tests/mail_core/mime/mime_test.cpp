/*
 * Exercises reading and writing of mail: header decoding, parameters, addresses, dates, whole
 * messages and the builder. Two suites use GMime as the reference: the public decoder must give
 * GMime's answer apart from listed corrections, and a separate column says whether the fast path
 * or GMime has to produce it. Random and fixture headers widen that comparison beyond the tables.
 * The builder tests turn a draft into bytes, parse those bytes back and compare the fields, then
 * check that line breaks and NULs in header values are refused.
 */
#include "mime/gmime_support.h"
#include "mime/mime_builder.h"
#include "mime/mime_header.h"
#include "mime/mime_message.h"
#include "support/param_name.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace olvik {
namespace {

// Rows named by their raw header text.
const auto kRawName = [](const auto &info) { return test::paramName(info.index, QString::fromUtf8(info.param.raw)); };

// The expected text is UTF-16, so it does not depend on how the compiler encodes narrow string
// literals. The raw side is a C string and therefore cannot contain a NUL.
struct HeaderRow {
  const char *raw;
  const char16_t *expected;
};

void PrintTo(const HeaderRow &row, std::ostream *os) { *os << '"' << row.raw << '"'; }

class DecodeHeaderText : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(DecodeHeaderText, decodesEncodedWordsAndRawBytes) {
  EXPECT_EQ(decodeHeaderText(GetParam().raw), QString::fromUtf16(GetParam().expected));
}

// White space between two encoded words is dropped, so the windows-1251 pair joins to one word,
// while the space before plain "world" stays. In Q encoding an underscore is a space. Unencoded
// bytes are read as UTF-8, and a lone E9, which is not valid UTF-8, as Latin-1.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeHeaderText,
    ::testing::Values(HeaderRow{"plain ascii", u"plain ascii"}, HeaderRow{"=?utf-8?B?0J/RgNC40LLQtdGC?=", u"Привет"},
                      HeaderRow{"=?UTF-8?Q?=D0=9F=D1=80=D0=B8_=D0=BC=D0=B8=D1=80?=", u"При мир"},
                      HeaderRow{"=?koi8-r?B?8NLJ18XU?= world", u"Привет world"},
                      HeaderRow{"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?= =?windows-1251?Q?!?=", u"Привет!"},
                      HeaderRow{"\xd0\x9f\xd1\x80\xd0\xb8", u"При"}, // raw UTF-8
                      HeaderRow{"caf\xe9", u"café"}),                // raw Latin-1
    kRawName);

TEST(MimeHeaderTest, joinsRfc2231ContinuationsAndCharsets) {
  // Segments are joined by number before the charset is applied: CE F2 F7 and E5 F2 are
  // windows-1251 for the five letters of the name. The third segment has no trailing asterisk, so
  // it is literal text without percent decoding.
  const QList<MimeParameter> decoded = decodeMimeParameters({
      {"NAME", "fallback.pdf"},
      {"filename*0*", "windows-1251''%CE%F2%F7"},
      {"filename*1*", "%E5%F2"},
      {"filename*2", ".pdf"},
      {"title*", "utf-8'ru'%D0%90%20b"},
      {"name", "second wins not"},
  });
  // Six raw parameters give three, since the filename pieces merge into one and the second name is
  // dropped.
  ASSERT_EQ(decoded.size(), 3);
  // The key is lower-cased, and the first of two equal names wins.
  EXPECT_EQ(decoded[0], (MimeParameter{"name", QStringLiteral("fallback.pdf")}));
  EXPECT_EQ(decoded[1], (MimeParameter{"filename", QStringLiteral("Отчет.pdf")}));
  // The language tag between the apostrophes is discarded, and %20 becomes a space.
  EXPECT_EQ(decoded[2], (MimeParameter{"title", QStringLiteral("А b")}));
}

TEST(MimeHeaderTest, parsesAddressListsWithGroupsAndEncodedNames) {
  // The list mixes a quoted name with a comma in it, an encoded name, a group and a bare address.
  // The comma inside quotes must not split the entry, and the group is flattened: its members are
  // returned without the group's name.
  const QList<MailAddress> list = parseAddressList(
      "\"Doe, John\" <john@x.org>, =?utf-8?B?0JDQvdC90LA=?= <anna@y.ru>, team: a@b.c, d@e.f;, bare@z.io");
  EXPECT_EQ(list, (QList<MailAddress>{{QStringLiteral("Doe, John"), QStringLiteral("john@x.org")},
                                      {QStringLiteral("Анна"), QStringLiteral("anna@y.ru")},
                                      {QString(), QStringLiteral("a@b.c")},
                                      {QString(), QStringLiteral("d@e.f")},
                                      {QString(), QStringLiteral("bare@z.io")}}));
  EXPECT_TRUE(parseAddressList("").isEmpty());
  // A round trip through formatAddress shows that quotes inside a name are escaped on output and
  // restored on parsing.
  EXPECT_EQ(parseAddressList(formatAddress({QStringLiteral("Иван \"И\""), QStringLiteral("ivan@x.ru")})),
            (QList<MailAddress>{{QStringLiteral("Иван \"И\""), QStringLiteral("ivan@x.ru")}}));
}

TEST(MimeHeaderTest, parsesMailAndInternalDates) {
  // The offsets are removed before comparing: 10:52:37 +0200 and 03:52:37 -0500 are both 08:52:37
  // UTC. The dashed forms are IMAP internal dates, with a space or a zero before the day.
  const QDateTime expected(QDate(2003, 7, 1), QTime(8, 52, 37), Qt::UTC);
  EXPECT_EQ(parseMailDate("Tue, 1 Jul 2003 10:52:37 +0200").toUTC(), expected);
  EXPECT_EQ(parseMailDate("1 Jul 2003 10:52:37 +0200").toUTC(), expected);
  EXPECT_EQ(parseMailDate(" 1-Jul-2003 10:52:37 +0200").toUTC(), expected);
  EXPECT_EQ(parseMailDate("01-Jul-2003 03:52:37 -0500").toUTC(), expected);
  // The sender's offset survives parsing; the value is not converted to UTC or local time.
  EXPECT_EQ(parseMailDate("01-Jul-2003 10:52:37 +0200").offsetFromUtc(), 7200);
  EXPECT_FALSE(parseMailDate("not a date").isValid());
  EXPECT_FALSE(parseMailDate("").isValid());
}

TEST(MimeHeaderTest, decodesNamedCharsets) {
  EXPECT_EQ(decodeCharset("\xf0\xd2\xc9", "KOI8-R"), QStringLiteral("При"));
  // The charset name may still carry the quotes it had in the header.
  EXPECT_EQ(decodeCharset("\xcf\xf0\xe8", "\"windows-1251\""), QStringLiteral("При"));
  EXPECT_EQ(decodeCharset("ok", "us-ascii"), QStringLiteral("ok"));
  // An unknown charset gives no value, which a caller can tell from successfully decoded empty
  // text.
  EXPECT_FALSE(decodeCharset("x", "no-such-charset-at-all"));
}

// GMime's own decoding, which decodeHeaderText must match outside its fast path.
QString gmimeHeaderText(const QByteArray &raw) {
  // GMime must be initialised before its decoder runs. The returned C string belongs to the
  // caller, so CharPtr holds it until the QString copy is made.
  gmime::ensureInitialised();
  gmime::CharPtr decoded(g_mime_utils_header_decode_text(nullptr, raw.constData()));
  return QString::fromUtf8(decoded.get());
}

// One header for the comparison with GMime. The fast flag records which path handles it, so a row
// still fails if the right text starts to come from the other path.
struct FastHeaderRow {
  const char *raw;
  bool fast;                           // the fast path decodes it (else GMime does)
  const char16_t *corrected = nullptr; // where GMime loses text, what is shown instead
};

void PrintTo(const FastHeaderRow &row, std::ostream *os) { *os << '"' << row.raw << '"'; }

class DecodeHeaderTextLikeGMime : public ::testing::TestWithParam<FastHeaderRow> {};

TEST_P(DecodeHeaderTextLikeGMime, decodesAsGMimeDoes) {
  const FastHeaderRow &row = GetParam();
  // The reference is computed at run time unless the row supplies a corrected text, so most rows
  // carry no expected value of their own.
  const QString expected = row.corrected ? QString::fromUtf16(row.corrected) : gmimeHeaderText(row.raw);
  EXPECT_EQ(decodeHeaderText(row.raw), expected);
  const std::optional<QString> fast = decodeHeaderTextFast(row.raw);
  // Checks both directions: the fast path must take what it is meant to take and must decline what
  // belongs to GMime. A value it does return has to match on its own, too.
  EXPECT_EQ(fast.has_value(), row.fast);
  if (fast) {
    EXPECT_EQ(*fast, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeHeaderTextLikeGMime,
    ::testing::Values(
        FastHeaderRow{"=?utf-8?B?0J/RgNC40LLQtdGC?=", true}, FastHeaderRow{"=?utf-8?b?0J/RgNC40LLQtdGC?=", true},
        FastHeaderRow{"=?UTF-8?Q?=D0=9F=D1=80=D0=B8_=D0=BC=D0=B8=D1=80?=", true},
        FastHeaderRow{"=?utf-8?q?caf=c3=a9_ok?=", true}, FastHeaderRow{"Re: =?utf-8?B?0J/RgNC40LLQtdGC?= world", true},
        FastHeaderRow{"=?utf-8?Q?hello_big_world?=", true}, FastHeaderRow{"=?utf-8?Q?a?= =?utf-8?Q?b?=", true},
        FastHeaderRow{"=?utf-8?Q?a?=\r\n =?utf-8?Q?b?=\t=?utf-8?Q?c?=", true},
        FastHeaderRow{"=?utf-8?Q?a?= b =?utf-8?Q?c?=  d", true}, FastHeaderRow{"  =?utf-8?Q?a?=  ", true},
        FastHeaderRow{"=?utf-8?Q?a?=\r\n", true}, FastHeaderRow{"a   b\t=?utf-8?Q?c?=", true},
        FastHeaderRow{"a=b ?= = =?utf-8?Q?x?=", true}, FastHeaderRow{"=?utf-8?B?0J/RgNC40LLQtdGC?= <ivan@x.ru>", true},
        // multi-byte characters and escapes split across adjacent words
        FastHeaderRow{"=?utf-8?B?0J/R?= =?utf-8?B?gNC4?=", true},
        FastHeaderRow{"=?UTF-8?B?0J/R?= =?utf8?B?gNC4?=", true}, FastHeaderRow{"=?utf-8?Q?=D0?= =?utf-8?Q?=9F?=", true},
        FastHeaderRow{"=?utf-8?Q?=D0=9?= =?utf-8?Q?F_x?=", true}, FastHeaderRow{"=?utf-8?Q?a=?= =?utf-8?Q?41?=", true},
        FastHeaderRow{"=?utf-8?Q?a=4?= =?utf-8?Q?x?=", true},
        FastHeaderRow{"=?utf-8?B?0J8=?= =?utf-8?Q?=D1=80?=", true},
        FastHeaderRow{"=?utf-8?B?0J/R?= =?utf-8?Q?=80?=", true},
        // empty encoded text, cut escapes and quartets, malformed escapes
        FastHeaderRow{"=?utf-8?Q?"
                      "?=",
                      true},
        FastHeaderRow{"a =?utf-8?B?"
                      "?= b",
                      true},
        FastHeaderRow{"=?utf-8?Q?a=4?=", true}, FastHeaderRow{"=?utf-8?Q?a=?=", true},
        FastHeaderRow{"=?utf-8?Q?a=ZZb=4x?=", true}, FastHeaderRow{"=?utf-8?B?0J/RgNC?=", true},
        FastHeaderRow{"=?utf-8?B?0J/RgA=x?=", true},
        // invalid UTF-8 and NULs become "?"
        FastHeaderRow{"=?utf-8?Q?a=FFb?=", true}, FastHeaderRow{"=?utf-8?B?0J/R?=", true},
        FastHeaderRow{"=?utf-8?Q?a=00b?=", true}, FastHeaderRow{"=?utf-8?Q?=ED=A0=80?=", true},
        // RFC 2231 language suffixes
        FastHeaderRow{"=?utf-8*ru?B?0J/RgNC40LLQtdGC?=", true}, FastHeaderRow{"=?US-ASCII*EN?Q?Keith_Moore?=", true},
        // other charsets through iconv
        FastHeaderRow{"=?us-ascii?Q?plain?=", true}, FastHeaderRow{"=?us-ascii?Q?a=FFb?=", true},
        FastHeaderRow{"=?koi8-r?B?8NLJ18XU?= world", true},
        FastHeaderRow{"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?= =?windows-1251?Q?!?=", true},
        FastHeaderRow{"=?windows-1251?Q?=98=CF?=", true},
        FastHeaderRow{"=?WINDOWS-1251?B?zuv84+AgyvPn7eX27uLg?= <olga@x.ru>", true},
        FastHeaderRow{"=?iso-8859-1?Q?caf=E9?=", true}, FastHeaderRow{"=?ISO-8859-5?B?v+DY0tXi?=", true},
        FastHeaderRow{"=?koi8-r?B?8NLJ?= =?utf-8?B?0LLQtdGC?=", true},
        FastHeaderRow{"=?shift_jis?B?grGC8YLJgr+CzQ==?=", true},
        // a padded word no longer swallows the next word of its run
        FastHeaderRow{"=?utf-8?B?0J/RgA==?= =?utf-8?B?0LjQstC10YI=?=", true, u"Привет"},
        FastHeaderRow{"=?KOI8-R?B?8NI=?= =?koi8-r?B?ydfF1A==?=", true, u"Привет"},
        // left to GMime: malformed words, glued words, odd charsets, 8-bit bytes, NULs it cuts at
        FastHeaderRow{"=?koi8-r?Q?a=00b?=", false}, FastHeaderRow{"=?utf-8?X?abc?=", false},
        FastHeaderRow{"=?utf-8?Q?abc", false}, FastHeaderRow{"foo=?utf-8?Q?a?=", false},
        FastHeaderRow{"=?utf-8?Q?a?=bar", false}, FastHeaderRow{"=?utf-8?Q?a?==?utf-8?Q?b?=", false},
        FastHeaderRow{"=?x-no-such-charset?Q?abc?=", false}, FastHeaderRow{"=?x-unknown?Q?abc?=", false},
        FastHeaderRow{"\xd0\x9f =?utf-8?Q?a?=", false}, FastHeaderRow{"=?utf-8?B?0J/R*NC4?=", false},
        FastHeaderRow{"=?utf-8?Q?a?b?=", false}, FastHeaderRow{"=?utf-8?Q?a b?=", false},
        FastHeaderRow{"=?"
                      "?Q?abc?=",
                      false},
        FastHeaderRow{"=?*en?Q?abc?=", false}, FastHeaderRow{"=?utf 8?Q?abc?=", false}),
    kRawName);

// Random mixes of well-formed, malformed and glued words decode as GMime does
// (the fixed seed keeps failures reproducible).
TEST(DecodeHeaderTextLikeGMimeTest, randomMixesDecodeAsGMimeDoes) {
  // The pieces include halves of characters, cut escapes, bare "=?" and "?=" marks and words with
  // no end, so that joining them yields borders the fixed rows do not list.
  const char *const pieces[] = {"=?utf-8?B?0J/R?=",
                                "=?utf-8?B?gNC4?=",
                                "=?UTF-8?Q?=D0=9F_?=",
                                "=?utf-8?q?=D1?=",
                                "=?utf-8?Q?=8?=",
                                "=?utf-8?Q?=?=",
                                "=?koi8-r?B?8NLJ?=",
                                "=?koi8-r?Q?=F0?=",
                                "=?windows-1251?q?=CF=F0?=",
                                "=?us-ascii?Q?x=FF?=",
                                "=?utf-8*ru?Q?y?=",
                                "=?utf-8?Q?"
                                "?=",
                                "plain",
                                "a=b",
                                "?=",
                                "=?",
                                "=?utf-8?Q?broken",
                                "=?utf-8?Z?z?=",
                                "(comment)",
                                "<x@y.ru>",
                                "=?utf-8?B?0J/RgNC40LLQtdGC?=",
                                "=?utf-8?B?0J8=?=",
                                "=?utf8?B?0YA=?="};
  // The empty separator glues two pieces together, which makes otherwise good words malformed.
  const char *const separators[] = {" ", "  ", "\t", "\r\n ", ""};
  std::mt19937 random(20260517);
  for (int round = 0; round < 3000; ++round) {
    QByteArray raw;
    // One to five pieces per header.
    const int count = 1 + int(random() % 5);
    for (int i = 0; i < count; ++i) {
      // Later pieces always get a separator, possibly the empty one; the first gets one in about a
      // quarter of the rounds, which covers leading white space.
      if (i > 0 || random() % 4 == 0) raw += separators[random() % std::size(separators)];
      raw += pieces[random() % std::size(pieces)];
    }
    // GMime runs a padded B word into the next one of its charset and loses
    // that word; those mixes are the rows above.
    qsizetype padded = -1;
    // Finds the earliest padded B word among the two such pieces. Both patterns begin after the
    // word's own "?B?", so the search below can only meet a later B word.
    for (const char *word : {"0J8=?=", "0YA=?="})
      if (const qsizetype at = raw.indexOf(word); at >= 0 && (padded < 0 || at < padded)) padded = at;
    // Skips each mix with another B word anywhere after the padded one, whatever its charset. This
    // drops more rounds than strictly needed but keeps the comparison simple.
    if (padded >= 0 && raw.indexOf("?B?", padded) >= 0) continue;
    ASSERT_EQ(decodeHeaderText(raw), gmimeHeaderText(raw)) << raw.toStdString();
  }
}

TEST(DecodeHeaderTextLikeGMimeTest, fixtureMailHeadersDecodeAsGMimeDoes) {
  const QDir dir(QStringLiteral(OLVIK_TEST_DATA_DIR "/mail"));
  const QStringList files = dir.entryList({QStringLiteral("*.eml")}, QDir::Files);
  // Without this a wrong directory would give an empty list and the test would pass without
  // comparing anything.
  ASSERT_FALSE(files.isEmpty());
  int encoded = 0;
  for (const QString &name : files) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    // Every header line of the message and its parts, unfolded.
    QList<QByteArray> headers;
    // The whole file is scanned line by line and not just its top, so the headers of nested parts
    // are included. A body line that looks like a header is compared as well, which does no harm
    // because both decoders get the same bytes.
    for (const QByteArray &line : file.readAll().split('\n')) {
      const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
      // A line that starts with a space or tab continues the header before it. Its leading white
      // space is kept, as unfolding removes only the line break.
      if (!headers.isEmpty() && !text.isEmpty() && (text[0] == ' ' || text[0] == '\t'))
        headers.last() += text;
      else if (const qsizetype colon = text.indexOf(':'); colon > 0 && !text.left(colon).contains(' '))
        headers.append(text.mid(colon + 1).trimmed());
    }
    for (const QByteArray &value : headers) {
      if (value.contains("=?")) ++encoded;
      EXPECT_EQ(decodeHeaderText(value), gmimeHeaderText(value)) << name.toStdString() << ": " << value.toStdString();
    }
  }
  // Guards against fixtures with hardly any encoded words, where the comparison would say little.
  EXPECT_GE(encoded, 10);
}

// One date text with the path expected to read it. There is no expected instant in the row, since
// GMime supplies it when the test runs.
struct DateRow {
  const char *raw;
  bool fast;
};

void PrintTo(const DateRow &row, std::ostream *os) { *os << '"' << row.raw << '"'; }

class ParseMailDateLikeGMime : public ::testing::TestWithParam<DateRow> {};

TEST_P(ParseMailDateLikeGMime, readsTheInstantAndOffsetGMimeReads) {
  const DateRow &row = GetParam();
  gmime::ensureInitialised();
  GDateTime *parsed = g_mime_utils_header_decode_date(row.raw);
  const QDateTime actual = parseMailDate(row.raw);
  // Validity is compared first, so a text GMime rejects must be rejected here as well, and the
  // pointer is used only when it is set.
  ASSERT_EQ(actual.isValid(), parsed != nullptr);
  if (parsed) {
    EXPECT_EQ(actual.toSecsSinceEpoch(), g_date_time_to_unix(parsed));
    // GLib gives the offset in microseconds, Qt in seconds.
    EXPECT_EQ(actual.offsetFromUtc(), g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND);
    g_date_time_unref(parsed);
  }
  const std::optional<QDateTime> fast = parseMailDateFast(row.raw);
  // When the fast path declines, the public function must still have given GMime's answer, which
  // was checked above. When it accepts, instant and offset are compared separately, because equal
  // instants can carry different offsets.
  EXPECT_EQ(fast.has_value(), row.fast);
  if (fast) {
    EXPECT_EQ(fast->toSecsSinceEpoch(), actual.toSecsSinceEpoch());
    EXPECT_EQ(fast->offsetFromUtc(), actual.offsetFromUtc());
  }
}

// The fast path takes numeric zones and the short upper-case names such as GMT, EST and single
// letters. It leaves "UTC", lower-case "gmt", a comment in place of a zone, a leap second, 31
// February and full day or month names to GMime, so a change to its grammar has to move rows
// between the two groups.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseMailDateLikeGMime,
    ::testing::Values(
        DateRow{"Tue, 1 Jul 2003 10:52:37 +0200", true}, DateRow{"1 Jul 2003 10:52:37 +0200", true},
        DateRow{"Tue, 01 Jul 2003 10:52:37 -0700", true}, DateRow{"tue, 1 JUL 2003 10:52:37 +0200", true},
        DateRow{"Tue,1 Jul 2003 10:52:37 +0200", true}, DateRow{"Tue 1 Jul 2003 10:52:37 +0200", true},
        DateRow{"Tue, 1 Jul 03 10:52:37 +0200", true}, DateRow{"Thu, 1 Jul 99 10:52:37 +0200", true},
        DateRow{"Thu, 1 Jan 70 00:00:00 +0000", true}, DateRow{"Wed, 1 Jan 69 00:00:00 +0000", true},
        DateRow{"Tue, 1 Jul 2003 10:52 +0200", true}, DateRow{"Tue, 1 Jul 2003 1:2:3 +0200", true},
        DateRow{"Tue,  1  Jul  2003   10:52:37   +0200", true}, DateRow{"Tue,\t1 Jul 2003 10:52:37\t+0200", true},
        DateRow{" Tue, 1 Jul 2003 10:52:37 +0200 ", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 +0300 (MSK)", true},
        DateRow{"Tue, 1 Jul 2003 10:52:37 +0200 trailing words", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 -0000", true},
        DateRow{"Tue, 1 Jul 2003 10:52:37 +0545", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 -1200", true},
        DateRow{"Fri, 29 Feb 2008 23:59:59 +1400", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 GMT", true},
        DateRow{"Tue, 1 Jul 2003 10:52:37 UT", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 EST", true},
        DateRow{"Tue, 1 Jul 2003 10:52:37 PDT", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 Z", true},
        DateRow{"Tue, 1 Jul 2003 10:52:37 M", true}, DateRow{"Tue, 1 Jul 2003 10:52:37 Y", true},
        DateRow{"Tue, 1 Jul 2003 10:52:37", true},
        // left to GMime
        DateRow{"Tue, 1 Jul 2003 10:52:37 (MSK)", false}, DateRow{"Tue, 1 Jul 2003 10:52:37 UTC", false},
        DateRow{"Tue, 1 Jul 2003 10:52:37 gmt", false}, DateRow{"Tue, 1 Jul 2003 10:52:37 MSK", false},
        DateRow{"Tue, 1 Jul 2003 10:52:37 (GMT)", false}, DateRow{"Tue, 1 Jul 2003 23:59:60 +0000", false},
        DateRow{"Tue, 31 Feb 2003 10:52:37 +0200", false}, DateRow{"Tue, 0 Jul 2003 10:52:37 +0200", false},
        DateRow{"Tue, 1 Jul 1950 10:52:37 +0200", false}, DateRow{"Tue, 1 Jul 203 10:52:37 +0200", false},
        DateRow{"Tuesday, 1 Jul 2003 10:52:37 +0200", false}, DateRow{"1 July 2003 10:52:37 +0200", false},
        DateRow{"Tue , 1 Jul 2003 10:52:37 +0200", false}, DateRow{"Tue, 1 Jul 2003 24:52:37 +0200", false},
        DateRow{"Tue, 1 Jul 2003 10:52:37 +2500", false}, DateRow{"Tue, 1 Jul 2003 10:52:37 +0260", false},
        DateRow{"Tue, 1 Jul 2003 10:52:37 +02:00", false}, DateRow{"Tue, 1 Jul 2003 10:52:37 +020", false},
        DateRow{"Tue, 1 Jul 2003 10:52:37+0200", false}, DateRow{"Tue, 1 Jul 2003 10:52: +0200", false},
        DateRow{"Tue, 1 Jul, 2003 10:52:37 +0200", false}, DateRow{"2003/07/01 10:52:37", false},
        DateRow{"Jul 1 2003 10:52:37", false}, DateRow{"Tue, 1 Jul 2003", false}, DateRow{"not a date", false}),
    kRawName);

// Three multiparts inside each other: mixed holds related and a PDF, related holds alternative and
// an image, alternative holds plain text and HTML. That puts the leaves at sections 1.1.1, 1.1.2,
// 1.2 and 2.
const QByteArray kMessage =
    "From: =?utf-8?B?0JDQvdC90LA=?= <Anna@Example.ru>\r\n"
    "To: Bob <bob@x.org>, carol@y.org\r\n"
    "Cc: team: d@e.f;\r\n"
    "Subject: =?koi8-r?B?8NLJ18XU?=\r\n"
    "Message-ID: <mid-1@example.ru>\r\n"
    "In-Reply-To: <parent@x.org>\r\n"
    "References: <root@x.org>\r\n"
    " <parent@x.org>\r\n"
    "Date: Mon, 7 Jul 2025 10:11:12 +0300\r\n"
    "List-Id: <news.example.ru>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/related; boundary=\"rel\"\r\n"
    "\r\n"
    "--rel\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=windows-1251\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "=CF=F0=E8=E2=E5=F2\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "PHA+0J/RgNC40LLQtdGCPGltZyBzcmM9ImNpZDpsb2dvQHgiPjwvcD4=\r\n"
    "--alt--\r\n"
    "--rel\r\n"
    "Content-Type: image/png\r\n"
    "Content-ID: <logo@x>\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "--rel--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename*=utf-8''%D0%9E%D1%82%D1%87%D1%91%D1%82.pdf; size=5\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0=\r\n"
    "--outer--\r\n";

TEST(MimeMessageTest, parsesHeadersBodiesInlinePartsAndAttachments) {
  const MimeMessage m = MimeMessage::parse(kMessage);
  EXPECT_EQ(m.subject(), QStringLiteral("Привет"));
  EXPECT_EQ(m.from(), (QList<MailAddress>{{QStringLiteral("Анна"), QStringLiteral("Anna@Example.ru")}}));
  EXPECT_EQ(m.to().size(), 2);
  // The Cc header is a group with one member, of which only the address remains.
  EXPECT_EQ(m.cc(), (QList<MailAddress>{{QString(), QStringLiteral("d@e.f")}}));
  EXPECT_EQ(m.messageId(), QStringLiteral("<mid-1@example.ru>"));
  EXPECT_EQ(m.inReplyTo(), QStringLiteral("<parent@x.org>"));
  // The header is folded over two lines; unfolding leaves one space between the ids.
  EXPECT_EQ(m.references(), QStringLiteral("<root@x.org> <parent@x.org>"));
  // Header lookup ignores case: the message spells it "List-Id".
  EXPECT_EQ(m.header("list-id"), QStringLiteral("<news.example.ru>"));
  EXPECT_EQ(m.date().toUTC(), QDateTime(QDate(2025, 7, 7), QTime(7, 11, 12), Qt::UTC));
  // The text has no line end, because the CRLF before a boundary belongs to the boundary and not
  // to the part.
  EXPECT_EQ(m.plainText(), QStringLiteral("Привет"));
  EXPECT_EQ(m.htmlText(), QStringLiteral("<p>Привет<img src=\"cid:logo@x\"></p>"));

  // Only leaves are listed; the three multipart containers are not parts of their own. The
  // assertion also protects the indexing below.
  ASSERT_EQ(m.parts().size(), 4);
  EXPECT_EQ(m.parts()[0].section, "1.1.1");
  EXPECT_EQ(m.parts()[1].section, "1.1.2");
  // The id is looked up with its angle brackets, as the Content-ID header has them, although the
  // HTML refers to it without.
  const MimePart *logo = m.partByContentId(u"<logo@x>");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->section, "1.2");
  EXPECT_EQ(logo->mediaType, "image/png");
  EXPECT_EQ(logo->content, QByteArray::fromBase64("iVBORw0KGgo="));
  // An image that the HTML uses through its id is an inline part, so attachments() below returns
  // the PDF alone.
  EXPECT_FALSE(logo->isAttachment);

  const QList<MimePart> attachments = m.attachments();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(attachments[0].section, "2");
  EXPECT_EQ(attachments[0].fileName, QStringLiteral("Отчёт.pdf"));
  EXPECT_EQ(attachments[0].mediaType, "application/pdf");
  // This is the size parameter from the disposition header, kept apart from the content. Here both
  // are 5, the length of "%PDF-".
  EXPECT_EQ(attachments[0].dispositionSize, 5);
  EXPECT_EQ(attachments[0].content, "%PDF-");
}

TEST(MimeMessageTest, singlePartBodyIsSectionOneAndJunkNeverThrows) {
  const MimeMessage m = MimeMessage::parse("Subject: hi\r\n\r\nJust text\r\n");
  ASSERT_EQ(m.parts().size(), 1);
  EXPECT_EQ(m.parts()[0].section, "1");
  // With no boundary after the body, the final CRLF is part of the text, unlike in the multipart
  // case above.
  EXPECT_EQ(m.plainText(), QStringLiteral("Just text\r\n"));
  // The length is given explicitly because the data starts with a NUL, at which a C string would
  // already end.
  const MimeMessage junk = MimeMessage::parse(QByteArray("\0\xff\r\n--\r\n", 7));
  EXPECT_FALSE(junk.htmlText());
}

// A message built again (a retry, a later start) keeps the Message-ID it was
// given, so its copy in Sent is found by it.
TEST(MimeBuilderTest, aGivenMessageIdIsWrittenAsItIsAndEachNewOneIsUnique) {
  MimeDraft draft;
  draft.from = {QString(), QStringLiteral("anna@example.ru")};
  draft.to = {{QString(), QStringLiteral("bob@x.org")}};
  draft.messageId = newMessageId(draft.from.address);
  EXPECT_TRUE(draft.messageId.startsWith(u'<') && draft.messageId.endsWith(QStringLiteral("@example.ru>")));
  // The same address yields a different id on each call, so a draft must store its id to keep it
  // across builds.
  EXPECT_NE(newMessageId(draft.from.address), draft.messageId);
  const BuiltMessage first = buildMimeMessage(draft);
  const BuiltMessage again = buildMimeMessage(draft);
  EXPECT_EQ(first.messageId, draft.messageId);
  EXPECT_EQ(again.messageId, draft.messageId);
  EXPECT_EQ(MimeMessage::parse(again.bytes).messageId(), draft.messageId);
  // An address without "@" has no domain to borrow, so localhost takes its place.
  EXPECT_EQ(newMessageId(QStringLiteral("no-at-sign")).section(u'@', 1), QStringLiteral("localhost>"));

  // A given id is written as it is, so a line break in it would start a new header. The builder
  // has to refuse it instead.
  draft.messageId = QStringLiteral("<a@b>\r\nBcc: x@y.z");
  EXPECT_THROW(buildMimeMessage(draft), std::invalid_argument) << "no header line of its own";
}

TEST(MimeBuilderTest, buildsAMessageThatParsesBackWithEncodedHeadersAndBase64Attachments) {
  MimeDraft draft;
  draft.from = {QStringLiteral("Анна Петрова"), QStringLiteral("anna@example.ru")};
  draft.to = {{QStringLiteral("Bob"), QStringLiteral("bob@x.org")}};
  draft.cc = {{QString(), QStringLiteral("carol@y.org")}};
  draft.bcc = {{QString(), QStringLiteral("hidden@z.org")}};
  draft.subject = QStringLiteral("Отчёт за июль");
  // Bare LF line ends and a line that begins with a dot: the first must become CRLF, and the
  // second must come back unchanged after parsing.
  draft.text = QStringLiteral("Привет!\n.строка с точкой\nКонец");
  draft.inReplyTo = QStringLiteral("<parent@x.org>");
  draft.references = QStringLiteral("<root@x.org> <parent@x.org>");
  draft.attachments = {{QStringLiteral("Отчёт.pdf"), "application/pdf", QByteArray(3000, '\xab')}};
  draft.date = QDateTime(QDate(2025, 7, 7), QTime(10, 0), QTimeZone(3 * 3600));
  const BuiltMessage built = buildMimeMessage(draft);

  EXPECT_TRUE(built.messageId.startsWith(QLatin1Char('<')));
  EXPECT_TRUE(built.messageId.endsWith(QStringLiteral("@example.ru>")));
  // Each LF in the output must directly follow a CR, as mail transport requires.
  for (qsizetype i = built.bytes.indexOf('\n'); i >= 0; i = built.bytes.indexOf('\n', i + 1))
    ASSERT_EQ(built.bytes[i - 1], '\r') << "bare LF at " << i;
  for (const char c : built.bytesWithoutBcc) ASSERT_LT(static_cast<unsigned char>(c), 0x80u); // 7-bit clean
  // The builder returns two forms of one message. The full one keeps the Bcc line, while
  // bytesWithoutBcc must not show the hidden address to the other recipients.
  EXPECT_TRUE(built.bytes.contains("Bcc: hidden@z.org"));
  EXPECT_FALSE(built.bytesWithoutBcc.contains("hidden@z.org"));
  EXPECT_TRUE(built.bytes.contains("MIME-Version: 1.0"));

  const MimeMessage back = MimeMessage::parse(built.bytesWithoutBcc);
  EXPECT_EQ(back.subject(), draft.subject);
  EXPECT_EQ(back.from(), QList<MailAddress>{draft.from});
  EXPECT_EQ(back.to(), draft.to);
  EXPECT_EQ(back.cc(), draft.cc);
  EXPECT_EQ(back.messageId(), built.messageId);
  EXPECT_EQ(back.inReplyTo(), draft.inReplyTo);
  EXPECT_EQ(back.references(), draft.references);
  EXPECT_EQ(back.date(), draft.date);
  ASSERT_TRUE(back.plainText());
  // The text comes back with CRLF, so the line ends are normalised before comparing it with the
  // draft.
  EXPECT_EQ(QString(*back.plainText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), draft.text);
  const QList<MimePart> attachments = back.attachments();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(attachments[0].fileName, QStringLiteral("Отчёт.pdf"));
  EXPECT_EQ(attachments[0].encoding, "base64");
  // The declared size is that of the raw data, 3000 bytes, not of its base64 form, which takes at
  // least 4000 characters.
  EXPECT_EQ(attachments[0].dispositionSize, 3000);
  EXPECT_EQ(attachments[0].content, draft.attachments[0].data);
}

TEST(MimeBuilderTest, refusesLineBreaksInHeaderValues) {
  MimeDraft draft;
  draft.from = {QString(), QStringLiteral("a@b.c")};
  draft.subject = QStringLiteral("x\r\nBcc: victim@x.org");
  EXPECT_THROW(buildMimeMessage(draft), std::invalid_argument);
  // The bad subject is cleared first, so the second exception can only come from the line feed in
  // the recipient's name.
  draft.subject.clear();
  draft.to = {{QStringLiteral("n\n"), QStringLiteral("b@c.d")}};
  EXPECT_THROW(buildMimeMessage(draft), std::invalid_argument);
}

TEST(MimeBuilderTest, refusesLineBreaksAndNulInEveryFieldThatReachesAHeader) {
  // Returns a new valid draft on each call, so every row below starts unspoiled and differs in a
  // single field.
  const auto valid = [] {
    MimeDraft draft;
    draft.from = {QStringLiteral("Анна"), QStringLiteral("anna@example.ru")};
    draft.to = {{QStringLiteral("Bob"), QStringLiteral("bob@x.org")}};
    draft.subject = QStringLiteral("Тема");
    draft.attachments = {{QStringLiteral("a.pdf"), "application/pdf", QByteArray("data")}};
    return draft;
  };
  struct Row {
    const char *name;
    std::function<void(MimeDraft &)> spoil;
  };
  // CR and LF are tried singly as well as together, since either alone can be taken for a line
  // end. The NUL row passes a length of 11, nine characters plus the NUL and the "x"; without it
  // the value would end at the NUL and be a valid media type.
  const Row rows[] = {
      {"subject", [](MimeDraft &d) { d.subject = QStringLiteral("x\r\nBcc: victim@x.org"); }},
      {"fromName", [](MimeDraft &d) { d.from.name = QStringLiteral("a\nb"); }},
      {"toAddress", [](MimeDraft &d) { d.to[0].address = QStringLiteral("b@x.org\r\nX: y"); }},
      {"ccName",
       [](MimeDraft &d) {
         d.cc = {{QStringLiteral("c\r"), QStringLiteral("c@x.org")}};
       }},
      {"bccAddress",
       [](MimeDraft &d) {
         d.bcc = {{QString(), QStringLiteral("d@x.org\n")}};
       }},
      {"inReplyTo", [](MimeDraft &d) { d.inReplyTo = QStringLiteral("<p@x>\r\nX: y"); }},
      {"references", [](MimeDraft &d) { d.references = QStringLiteral("<p@x>\n<q@x>"); }},
      {"attachmentName", [](MimeDraft &d) { d.attachments[0].fileName = QStringLiteral("a\r\n.pdf"); }},
      {"mediaTypeCrLf", [](MimeDraft &d) { d.attachments[0].mediaType = "text/plain\r\nBcc: victim@x.org"; }},
      {"mediaTypeLfInType", [](MimeDraft &d) { d.attachments[0].mediaType = "text\n/plain"; }},
      {"mediaTypeCr", [](MimeDraft &d) { d.attachments[0].mediaType = "application/pdf\r"; }},
      {"mediaTypeNul", [](MimeDraft &d) { d.attachments[0].mediaType = QByteArray("image/png\0x", 11); }},
  };
  // The unspoiled draft has to build, or the exceptions below would prove nothing about the
  // spoiled fields.
  ASSERT_NO_THROW(buildMimeMessage(valid()));
  for (const Row &row : rows) {
    MimeDraft draft = valid();
    row.spoil(draft);
    EXPECT_THROW(buildMimeMessage(draft), std::invalid_argument) << row.name;
  }
}

} // namespace
} // namespace olvik
