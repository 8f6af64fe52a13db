/*
 * Checks what a wire trace writes to the log for traffic in both directions, and that message
 * content is left out of it. Received bytes go through a table of replies, each replayed in
 * several chunk sizes, because the trace has to carry its line and literal state from one call to
 * the next. LogCapture collects the output and has to exist, with its rules set, before the trace
 * is built, since the trace settles at construction whether it writes.
 */
#include "util/wire_trace.h"

#include "support/log_capture.h"
#include "util/log_categories.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::LogCapture;

struct Received {
  const char *name;
  WireTrace::Syntax syntax;
  QByteArray bytes;
  // One entry for each log line expected, with the "S: " that marks server traffic and without the
  // line end.
  QStringList shown;
};
void PrintTo(const Received &r, std::ostream *os) { *os << r.name; }

class WireTraceReceived : public ::testing::TestWithParam<Received> {};

TEST_P(WireTraceReceived, showsEachLineWithoutMessageTextWhateverTheChunks) {
  const Received &row = GetParam();
  // The same bytes arrive whole, one at a time and in sevens, so that line ends, literal sizes and
  // quoted strings get split between calls. A new capture and trace for each size keep state from
  // leaking into the next replay.
  for (const qsizetype chunk : {row.bytes.size(), qsizetype(1), qsizetype(7)}) {
    LogCapture log(QStringLiteral("olvik.imap.debug=true"));
    WireTrace trace(logImap(), row.syntax);
    // The last chunk may be shorter, and sliced() must not reach past the end, hence the min.
    for (qsizetype i = 0; i < row.bytes.size(); i += chunk)
      trace.received(QByteArrayView(row.bytes).sliced(i, std::min(chunk, row.bytes.size() - i)));
    EXPECT_EQ(log.wire(QStringLiteral("olvik.imap")).join(u'\n').toStdString(), row.shown.join(u'\n').toStdString())
        << "in chunks of " << chunk;
  }
}

// In the literal row, {22} covers "secret body {5}", its line end and "abcde" (15 + 2 + 5 bytes),
// so the inner {5} is body text and must not start another literal. Sizes of quoted strings count
// the bytes after unescaping: the Cyrillic word takes 8, the space 1 and the quoted x 3, giving
// 12. Only FETCH strings are hidden; the LIST row keeps its mailbox name readable.
INSTANTIATE_TEST_SUITE_P(
    Lines, WireTraceReceived,
    ::testing::Values(
        Received{"statusLines",
                 WireTrace::Syntax::Imap,
                 "* OK ready\r\na1 NO [AUTHENTICATIONFAILED] failed\r\n",
                 {"S: * OK ready", "S: a1 NO [AUTHENTICATIONFAILED] failed"}},
        Received{"literalShowsOnlyItsSize",
                 WireTrace::Syntax::Imap,
                 "* 1 FETCH (UID 7 BODY[] {22}\r\nsecret body {5}\r\nabcde)\r\na1 OK done\r\n",
                 {"S: * 1 FETCH (UID 7 BODY[] {22}", "S: )", "S: a1 OK done"}},
        Received{"twoLiteralsInOneResponse",
                 WireTrace::Syntax::Imap,
                 "* 2 FETCH (BODY[1] {3}\r\nabc BODY[2] ~{4}\r\nwxyz UID 9)\r\n",
                 {"S: * 2 FETCH (BODY[1] {3}", "S:  BODY[2] ~{4}", "S:  UID 9)"}},
        Received{"fetchQuotedStringsShowOnlyTheirSize",
                 WireTrace::Syntax::Imap,
                 "* 2 FETCH (UID 8 ENVELOPE (\"Mon, 1 Jan\" \"Тема \\\"x\\\"\" NIL) BODY[TEXT] \"body text\")\r\n",
                 {"S: * 2 FETCH (UID 8 ENVELOPE (\"<10 bytes>\" \"<12 bytes>\" NIL) BODY[TEXT] \"<9 bytes>\")"}},
        Received{"fetchContinuedAfterALiteralStaysHidden",
                 WireTrace::Syntax::Imap,
                 "* 3 FETCH (BODY[HEADER] {2}\r\nab BODY[TEXT] \"text\")\r\n* LIST () \"/\" \"INBOX\"\r\n",
                 {"S: * 3 FETCH (BODY[HEADER] {2}", "S:  BODY[TEXT] \"<4 bytes>\")", "S: * LIST () \"/\" \"INBOX\""}},
        Received{"smtpHasNoLiterals",
                 WireTrace::Syntax::Smtp,
                 "250-SIZE {5}\r\n250 OK\r\n",
                 {"S: 250-SIZE {5}", "S: 250 OK"}},
        Received{"controlBytesAreEscaped", WireTrace::Syntax::Imap, "* OK \x1b[31m\r\n", {"S: * OK \\x1b[31m"}},
        Received{"longLineIsCut",
                 WireTrace::Syntax::Smtp,
                 QByteArray(3000, 'A') + "\r\n",
                 {"S: " + QString(2000, QLatin1Char('A')) + " … (3000 bytes)"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WireTrace, writesNothingWhenDebugIsOffWhenItIsMade) {
  LogCapture log;
  WireTrace trace(logImap(), WireTrace::Syntax::Imap);
  // The category is enabled only after the trace was built. Moving this above the constructor
  // would turn the trace on and defeat the test.
  QLoggingCategory::setFilterRules(QStringLiteral("olvik.imap.debug=true"));
  trace.sent("a1 NOOP");
  trace.received("* 1 FETCH (BODY[] {4}\r\nbody)\r\n");
  EXPECT_FALSE(trace.isOn());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST(WireTrace, showsSentLinesWithoutTheirLineEnd) {
  LogCapture log(QStringLiteral("olvik.imap.debug=true"));
  WireTrace trace(logImap(), WireTrace::Syntax::Imap);
  // The text already comes redacted; the trace only adds "C: " and drops the line end.
  trace.sent("a1 LOGIN [redacted]\r\n");
  EXPECT_EQ(log.wire(QStringLiteral("olvik.imap")), QStringList{QStringLiteral("C: a1 LOGIN [redacted]")});
}

} // namespace
} // namespace olvik
