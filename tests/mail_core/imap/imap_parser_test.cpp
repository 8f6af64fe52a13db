/*
 * Checks the IMAP response parser by comparing what it returns with expected values assembled by
 * hand. The small builder functions make those values, and one table runs each wire response
 * through the one-shot parse and then through a fresh parser fed in two pieces, split at every
 * byte position. The later tests keep one parser over several feeds to look at leftover bytes,
 * section names and the literal budget, which either refuses or cuts what does not fit. In all of
 * them input goes in with feed and next is called until it returns nothing. A last table holds
 * malformed input that has to end in ImapProtocolError.
 */
#include "imap/imap_parser.h"

#include "imap/imap_error.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

#include <functional>

namespace olvik {
namespace {

using Kind = ImapResponse::Kind;
using Status = ImapResponse::Status;

// Builds the expected value of a command completion. The fields it does not set stay as
// ImapResponse initialises them, which is what a row without code or text relies on.
ImapResponse tagged(QByteArray tag, Status status, ImapResponseCode code, QString text) {
  ImapResponse r;
  r.kind = Kind::Tagged;
  r.tag = std::move(tag);
  r.status = status;
  r.code = std::move(code);
  r.text = std::move(text);
  return r;
}

// The fill callback may be left out, as for a bare "+" line where the kind is the whole
// expectation. Calling an empty std::function throws, hence the test before the call.
ImapResponse untagged(Kind kind, std::function<void(ImapResponse &)> fill = {}) {
  ImapResponse r;
  r.kind = kind;
  if (fill) fill(r);
  return r;
}

// The sequence number is written twice, into the response's number and into its fetch data,
// because the expected value carries it in both places. Unlike in untagged, fill is called
// unconditionally, so a caller must pass one.
ImapResponse fetch(quint32 sequence, std::function<void(ImapFetchData &)> fill) {
  ImapResponse r;
  r.kind = Kind::Fetch;
  r.number = sequence;
  ImapFetchData data;
  data.sequence = sequence;
  fill(data);
  r.fetch = std::move(data);
  return r;
}

// Builds a body part without children unless fill adds some, as the message/rfc822 part below
// does. The section is passed in by hand, so the numbering in the expected trees is independent of
// the parser's own.
ImapBodyPart leaf(QByteArray type, QByteArray subtype, QByteArray section,
                  std::function<void(ImapBodyPart &)> fill = {}) {
  ImapBodyPart p;
  p.type = std::move(type);
  p.subtype = std::move(subtype);
  p.section = std::move(section);
  if (fill) fill(p);
  return p;
}

// One table entry. The wire bytes must hold exactly one complete response with its closing CRLF,
// since the split test demands one result at every cut.
struct Row {
  const char *name;
  QByteArray wire;
  ImapResponse expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// Feeds the bytes in pieces cut at every position of the response, so a cut
// inside a quoted string, a literal's header, its content or a CRLF is covered.
std::vector<ImapResponse> parseSplit(const QByteArray &wire, qsizetype cut) {
  ImapParser parser;
  std::vector<ImapResponse> out;
  // Draining before the second feed makes next run on an incomplete response. It has to return
  // nothing there and keep the bytes, or the result after the second feed would be damaged.
  parser.feed(QByteArrayView(wire).first(cut));
  while (auto r = parser.next()) out.push_back(*r);
  parser.feed(QByteArrayView(wire).sliced(cut));
  while (auto r = parser.next()) out.push_back(*r);
  return out;
}

class ImapParserTable : public ::testing::TestWithParam<Row> {};

// Covers both entry points with the same expectation: the static parse on the whole input, then
// the incremental parser once per cut. A response of n bytes gives n + 1 parser runs, so the three
// bytes of "+\r\n" are run four times.
TEST_P(ImapParserTable, parsesWholeAndSplitAnywhere) {
  const Row &row = GetParam();
  EXPECT_EQ(ImapParser::parse(row.wire), row.expected);
  // The bound is inclusive: cut 0 begins with an empty feed and the last cut ends with one, so
  // empty feeds are exercised at both ends.
  for (qsizetype cut = 0; cut <= row.wire.size(); ++cut) {
    const std::vector<ImapResponse> got = parseSplit(row.wire, cut);
    // ASSERT ends the row at its first bad cut. It also guards front() below, which must not be
    // called on an empty vector.
    ASSERT_EQ(got.size(), 1u) << "cut at " << cut;
    ASSERT_EQ(got.front(), row.expected) << "cut at " << cut;
  }
}

// Expected tree for the fetchNestedBodyStructure row. The multipart root has no section of its
// own, its children are 1, 2 and 3, and the parts inside child 1 are 1.1 and 1.2.
const ImapBodyPart kAlternativeWithAttachment = [] {
  ImapBodyPart mixed;
  mixed.type = "multipart";
  mixed.subtype = "mixed";
  mixed.parameters = {{"boundary", "b1"}};
  ImapBodyPart alternative;
  alternative.type = "multipart";
  alternative.subtype = "alternative";
  alternative.section = "1";
  alternative.parameters = {{"boundary", "b2"}};
  alternative.children = {
      leaf("text", "plain", "1.1",
           [](ImapBodyPart &p) {
             // On the wire this part says TEXT, PLAIN, CHARSET and QUOTED-PRINTABLE in capitals.
             // The lower-case values here require the parser to fold the type, subtype, parameter
             // name and encoding.
             p.parameters = {{"charset", "utf-8"}};
             p.encoding = "quoted-printable";
             p.size = 120;
             p.lines = 4;
           }),
      leaf("text", "html", "1.2",
           [](ImapBodyPart &p) {
             p.parameters = {{"charset", "utf-8"}};
             p.encoding = "base64";
             p.size = 2000;
             p.lines = 26;
           }),
  };
  mixed.children = {
      alternative,
      leaf("image", "png", "2",
           [](ImapBodyPart &p) {
             p.parameters = {{"name", "logo.png"}};
             // The content id keeps its angle brackets, exactly as the server sent it.
             p.id = "<logo@x>";
             p.encoding = "base64";
             // No line count is set: outside text and message/rfc822 parts the size is followed
             // directly by the extension fields, so the NIL after 1000 is the checksum field and
             // not a missing count.
             p.size = 1000;
             p.disposition = "inline";
           }),
      leaf("application", "pdf", "3",
           [](ImapBodyPart &p) {
             // The wire gives this name as a base64 encoded word, while the disposition below
             // spells the same name as a percent-encoded "filename*". Both must come out as the
             // same readable text.
             p.parameters = {{"name", "Отчёт.pdf"}};
             p.encoding = "base64";
             p.size = 5000;
             p.disposition = "attachment";
             // The key loses the asterisk that marked the extended form. The size parameter stays
             // text here and is not turned into a number.
             p.dispositionParameters = {{"filename", "Отчёт.pdf"}, {"size", "3650"}};
             // A single string in the language position becomes a list of one. The wire goes on
             // with a NIL location and a nested (1 "x" (2)), which must be skipped without
             // disturbing the parts that follow.
             p.language = {"ru"};
           }),
  };
  return mixed;
}();

// Expected tree for the fetchMessageRfc822 row: a text part and an embedded message, whose own
// envelope and body hang below the part.
const ImapBodyPart kForwardedMessage = [] {
  ImapBodyPart mixed;
  mixed.type = "multipart";
  mixed.subtype = "mixed";
  ImapBodyPart inner = leaf("message", "rfc822", "2", [](ImapBodyPart &p) {
    p.encoding = "7bit";
    p.size = 300;
    // For message/rfc822 the line count follows the embedded envelope and body on the wire, so the
    // parser reaches this 10 only after it has read both of them completely.
    p.lines = 10;
    ImapEnvelope e;
    e.subject = QStringLiteral("inner");
    // The NIL display name is expected as QString(), while mailbox and host are taken from the
    // third and fourth strings of the address.
    e.from = {ImapAddress{QString(), QStringLiteral("a"), QStringLiteral("b.c")}};
    p.envelope = e;
    // The embedded message has a single-part body, which counts as its part 1. Below section 2
    // that gives 2.1.
    p.children = {leaf("text", "plain", "2.1", [](ImapBodyPart &c) {
      c.parameters = {{"charset", "us-ascii"}};
      c.encoding = "7bit";
      c.size = 20;
      c.lines = 1;
    })};
  });
  mixed.children = {leaf("text", "plain", "1",
                         [](ImapBodyPart &c) {
                           c.encoding = "7bit";
                           c.size = 5;
                           c.lines = 1;
                         }),
                    inner};
  return mixed;
}();

// In the rows with a bracketed code the first word is the code's name and the rest stays one
// unparsed string: "[APPENDUID 38505 3955]" gives APPENDUID and "38505 3955". Splitting such
// arguments into numbers is left to parseCopyUid and parseAppendUid, tested further down.
INSTANTIATE_TEST_SUITE_P(
    Responses, ImapParserTable,
    ::testing::Values(
        Row{"taggedOkWithCode", "a1 OK [READ-WRITE] SELECT completed\r\n",
            tagged("a1", Status::Ok, {"READ-WRITE", ""}, QStringLiteral("SELECT completed"))},
        Row{"taggedNoAuthFailed", "a2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n",
            tagged("a2", Status::No, {"AUTHENTICATIONFAILED", ""}, QStringLiteral("Authentication failed."))},
        Row{"taggedBadWithoutText", "a3 BAD\r\n", tagged("a3", Status::Bad, {}, QString())},
        Row{"appendUid", "a4 OK [APPENDUID 38505 3955] APPEND completed\r\n",
            tagged("a4", Status::Ok, {"APPENDUID", "38505 3955"}, QStringLiteral("APPEND completed"))},
        Row{"copyUidWithRanges", "a5 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n",
            tagged("a5", Status::Ok, {"COPYUID", "38505 304,319:320 3956:3958"}, QStringLiteral("Done"))},
        Row{"continuationWithBase64", "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n",
            untagged(Kind::Continuation, [](ImapResponse &r) { r.text = QStringLiteral("eyJzdGF0dXMiOiI0MDEifQ=="); })},
        Row{"bareContinuation", "+\r\n", untagged(Kind::Continuation)},
        Row{"greetingWithCapabilities", "* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] ready\r\n",
            untagged(Kind::Status,
                     [](ImapResponse &r) {
                       // An untagged OK is a Status response, and its capabilities stay in the
                       // code's argument with their case unchanged. The separate CAPABILITY
                       // response below fills atoms instead.
                       r.status = Status::Ok;
                       r.code = {"CAPABILITY", "IMAP4rev1 IDLE AUTH=PLAIN"};
                       r.text = QStringLiteral("ready");
                     })},
        Row{"uidValidity", "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n",
            untagged(Kind::Status,
                     [](ImapResponse &r) {
                       r.status = Status::Ok;
                       r.code = {"UIDVALIDITY", "3857529045"};
                       r.text = QStringLiteral("UIDs valid");
                     })},
        Row{"bye", "* BYE Autologout; idle for too long\r\n",
            untagged(Kind::Status,
                     [](ImapResponse &r) {
                       r.status = Status::Bye;
                       // With no bracket after BYE there is no code, and everything up to the
                       // CRLF, semicolon included, is text.
                       r.text = QStringLiteral("Autologout; idle for too long");
                     })},
        Row{"capability", "* CAPABILITY IMAP4rev1 literal+ X-GM-EXT-1\r\n",
            untagged(Kind::Capability,
                     [](ImapResponse &r) {
                       // Capability names are folded to capitals: "IMAP4rev1" and "literal+"
                       // arrive in mixed and lower case, so a lookup needs one spelling only.
                       r.atoms = {"IMAP4REV1", "LITERAL+", "X-GM-EXT-1"};
                     })},
        Row{"exists", "* 23 EXISTS\r\n", untagged(Kind::Exists, [](ImapResponse &r) { r.number = 23; })},
        Row{"recent", "* 5 RECENT\r\n", untagged(Kind::Recent, [](ImapResponse &r) { r.number = 5; })},
        Row{"expunge", "* 4294967295 EXPUNGE\r\n",
            untagged(Kind::Expunge, [](ImapResponse &r) { r.number = 4294967295u; })},
        Row{"flags", "* FLAGS (\\Answered \\Flagged $Forwarded \\*)\r\n",
            untagged(Kind::Flags,
                     [](ImapResponse &r) {
                       // Flags, unlike capabilities, keep the case they were sent in. The special
                       // "\*" entry is kept as a flag like the others.
                       r.atoms = {"\\Answered", "\\Flagged", "$Forwarded", "\\*"};
                     })},
        Row{"search", "* SEARCH 2 84 882\r\n",
            untagged(Kind::Search,
                     [](ImapResponse &r) {
                       r.numbers = {2, 84, 882};
                     })},
        Row{"searchEmpty", "* SEARCH\r\n", untagged(Kind::Search)},
        Row{"searchWithModSeq", "* SEARCH 2 5 (MODSEQ 917162500)\r\n",
            untagged(Kind::Search,
                     [](ImapResponse &r) {
                       // The trailing (MODSEQ 917162500) group must be accepted but adds nothing
                       // to the numbers, so a mod-sequence cannot be mistaken for a message
                       // number.
                       r.numbers = {2, 5};
                     })},
        Row{"listQuotedDelimiter", "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n",
            untagged(Kind::List,
                     [](ImapResponse &r) {
                       r.list = ImapListEntry{
                           {"\\HasNoChildren", "\\Sent"}, QStringLiteral("/"), QStringLiteral("Sent Items")};
                     })},
        Row{"listNilDelimiterAtomName", "* LIST (\\Noselect) NIL &BCcENQRABD0EPgQyBDgEOgQ4-\r\n",
            untagged(Kind::List,
                     [](ImapResponse &r) {
                       // A NIL delimiter becomes QString(). The mailbox name stays in its modified
                       // UTF-7 form, so the path can be sent back to the server as it came;
                       // decoding it is not the list parser's job.
                       r.list = ImapListEntry{{"\\Noselect"}, QString(), QStringLiteral("&BCcENQRABD0EPgQyBDgEOgQ4-")};
                     })},
        Row{"listLiteralName", "* LIST () \".\" {9}\r\nA \"b\" \\ c\r\n",
            untagged(Kind::List,
                     [](ImapResponse &r) {
                       r.list = ImapListEntry{{}, QStringLiteral("."), QStringLiteral("A \"b\" \\ c")};
                     })},
        Row{"fetchUidFlags", "* 12 FETCH (FLAGS (\\Seen \\Answered) UID 4827313)\r\n",
            fetch(12,
                  [](ImapFetchData &f) {
                    // FLAGS comes before UID in this row and after it in the next: the items of a
                    // FETCH may arrive in either order.
                    f.flags = QList<QByteArray>{"\\Seen", "\\Answered"};
                    f.uid = 4827313;
                  })},
        Row{"fetchEmptyFlags", "* 1 FETCH (UID 4294967295 FLAGS ())\r\n",
            fetch(1,
                  [](ImapFetchData &f) {
                    // 4294967295 is 2^32 - 1, the largest UID that fits. The table of rejected
                    // input holds the value one above it.
                    f.uid = 4294967295u;
                    // FLAGS () is expected as an assigned empty list and not as a field left
                    // untouched.
                    f.flags = QList<QByteArray>{};
                  })},
        Row{"fetchEnvelope",
            "* 2 FETCH (UID 7 INTERNALDATE \" 7-Jul-2025 10:11:12 +0300\" RFC822.SIZE 4286 ENVELOPE "
            "(\"Mon, 7 Jul 2025 10:11:12 +0300\" \"=?utf-8?B?0J/RgNC40LLQtdGC?=\" "
            "((\"=?utf-8?Q?=D0=90=D0=BD=D0=BD=D0=B0?=\" NIL \"anna\" \"example.ru\")) NIL NIL "
            "((NIL NIL \"team\" NIL)(\"Bob \\\"B\\\"\" NIL \"bob\" \"x.org\")(NIL NIL NIL NIL)) "
            "((NIL NIL \"cc\" \"x.org\")) NIL \"<parent@x>\" {12}\r\n<mid@x.org> ))\r\n",
            fetch(2,
                  [](ImapFetchData &f) {
                    f.uid = 7;
                    // The internal date is kept as the raw quoted text, with the leading space
                    // that pads a one-digit day.
                    f.internalDate = " 7-Jul-2025 10:11:12 +0300";
                    f.rfc822Size = 4286;
                    ImapEnvelope e;
                    e.date = "Mon, 7 Jul 2025 10:11:12 +0300";
                    e.subject = QStringLiteral("Привет");
                    e.from = {{QStringLiteral("Анна"), QStringLiteral("anna"), QStringLiteral("example.ru")}};
                    // The wire has three entries here. (NIL NIL "team" NIL) opens a group and (NIL
                    // NIL NIL NIL) closes it; both are dropped, and just the member Bob remains,
                    // with the escaped quotes in his name resolved.
                    e.to = {{QStringLiteral("Bob \"B\""), QStringLiteral("bob"), QStringLiteral("x.org")}};
                    e.cc = {{QString(), QStringLiteral("cc"), QStringLiteral("x.org")}};
                    e.inReplyTo = QStringLiteral("<parent@x>");
                    // The id arrives as a {12} literal: eleven characters and one space. The space
                    // is kept, because a literal's bytes are taken exactly as counted.
                    e.messageId = QStringLiteral("<mid@x.org> ");
                    f.envelope = e;
                  })},
        Row{"fetchNestedBodyStructure",
            "* 3 FETCH (UID 9 BODYSTRUCTURE (((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" "
            "120 4 NIL NIL NIL NIL)(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"base64\" 2000 26 NIL NIL NIL "
            "NIL) \"alternative\" (\"boundary\" \"b2\") NIL NIL NIL)(\"image\" \"png\" (\"name\" \"logo.png\") "
            "\"<logo@x>\" NIL \"base64\" 1000 NIL (\"inline\" NIL) NIL NIL)(\"application\" \"pdf\" (\"name\" "
            "\"=?utf-8?B?0J7RgtGH0ZHRgi5wZGY=?=\") NIL NIL \"base64\" 5000 NIL (\"attachment\" (\"filename*\" "
            "\"utf-8''%D0%9E%D1%82%D1%87%D1%91%D1%82.pdf\" \"size\" \"3650\")) \"ru\" NIL (1 \"x\" (2))) \"mixed\" "
            "(\"boundary\" \"b1\") NIL NIL NIL))\r\n",
            fetch(3,
                  [](ImapFetchData &f) {
                    f.uid = 9;
                    f.bodyStructure = kAlternativeWithAttachment;
                  })},
        Row{"fetchMessageRfc822",
            "* 4 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)(\"message\" \"rfc822\" NIL NIL "
            "NIL \"7bit\" 300 (NIL \"inner\" ((NIL NIL \"a\" \"b.c\")) NIL NIL NIL NIL NIL NIL NIL) (\"text\" "
            "\"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 20 1) 10) \"mixed\"))\r\n",
            fetch(4, [](ImapFetchData &f) { f.bodyStructure = kForwardedMessage; })},
        Row{"fetchSinglePartIsSectionOne",
            "* 5 FETCH (BODY (\"text\" \"plain\" (\"charset\" \"koi8-r\") NIL NIL \"8bit\" 10 1))\r\n",
            fetch(5,
                  [](ImapFetchData &f) {
                    // BODY without brackets is a structure, not content. A message that is not
                    // multipart gets section 1 at its root, whereas a multipart root has an empty
                    // section.
                    f.bodyStructure = leaf("text", "plain", "1", [](ImapBodyPart &p) {
                      p.parameters = {{"charset", "koi8-r"}};
                      p.encoding = "8bit";
                      p.size = 10;
                      p.lines = 1;
                    });
                  })},
        Row{"fetchSectionsLiteralQuotedNilAndPartial",
            "* 6 FETCH (UID 10 BODY[HEADER.FIELDS (LIST-ID X-SPAM)] {20}\r\nList-ID: <a.b>\r\n\r\n\r\n "
            "BODY[1.2]<0> \"abc\" BODY[2] NIL BODY[] {0}\r\n)\r\n",
            fetch(6,
                  [](ImapFetchData &f) {
                    f.uid = 10;
                    // Four forms of section data are told apart. The {20} literal keeps its blank
                    // lines, "<0>" is recorded as an origin of 0, NIL gives no data at all, and
                    // {0} gives data that is present but empty. BODY[] has an empty section name.
                    f.sections = {
                        {"HEADER.FIELDS (LIST-ID X-SPAM)", std::nullopt, QByteArray("List-ID: <a.b>\r\n\r\n\r\n")},
                        {"1.2", 0u, QByteArray("abc")},
                        {"2", std::nullopt, std::nullopt},
                        {"", std::nullopt, QByteArray("")}};
                  })},
        Row{"fetchLiteralHoldingBracesAndCrlf", "* 7 FETCH (BODY[1] {13}\r\n{5}\r\n) \"x\r\n\r\n UID 3)\r\n",
            fetch(7,
                  [](ImapFetchData &f) {
                    // The 13 content bytes include "{5}", a closing parenthesis, a lone quote and
                    // two CRLFs. The parser has to skip by count; if it looked for syntax inside,
                    // it would end the response early and miss the UID after the literal.
                    f.sections = {{"1", std::nullopt, QByteArray("{5}\r\n) \"x\r\n\r\n")}};
                    f.uid = 3;
                  })},
        Row{"fetchGmailItems",
            "* 8 FETCH (X-GM-THRID 1278455344230334865 X-GM-MSGID 1278455344230334865 UID 11 X-GM-LABELS "
            "(\\Inbox \"\\\\Important\" \"My label\" &BCAEMAQxBD4EQgQw- {4}\r\nL\"1)) MODSEQ (12345))\r\n",
            fetch(8,
                  [](ImapFetchData &f) {
                    // The thread id is kept as a decimal string. X-GM-MSGID is on the wire too but
                    // sets nothing in the expected value.
                    f.gmailThreadId = "1278455344230334865";
                    f.uid = 11;
                    // One label in each spelling: a bare atom, a quoted string with an escaped
                    // backslash, a quoted string with a space, modified UTF-7 that is decoded,
                    // unlike a LIST name, and a {4} literal whose closing parenthesis must not end
                    // the list.
                    f.gmailLabels =
                        QStringList{QStringLiteral("\\Inbox"), QStringLiteral("\\Important"),
                                    QStringLiteral("My label"), QStringLiteral("Работа"), QStringLiteral("L\"1)")};
                    // MODSEQ wraps its number in parentheses, which have to be consumed before the
                    // one that closes the FETCH.
                    f.modSeq = 12345;
                  })},
        Row{"fetchRepeatedNamesAndParameters",
            "* 9 FETCH (ENVELOPE (NIL NIL ((\"=?koi8-r?Q?=E1=CE=CE=C1?=\" NIL \"anna\" \"x.ru\")) "
            "((\"=?koi8-r?Q?=E1=CE=CE=C1?=\" NIL \"anna\" \"x.ru\")) ((\"=?koi8-r?Q?=E1=CE=CE=C1?=\" NIL \"anna\" "
            "\"x.ru\")) ((\"=?koi8-r?Q?=E1=CE=CE=C1?=\" NIL \"=?koi8-r?Q?=E1=CE=CE=C1?=\" \"x.ru\")(\"anna\" NIL "
            "\"anna\" \"x.ru\")) "
            "NIL NIL NIL NIL) BODYSTRUCTURE (\"Text\" \"Plain\" (\"CHARSET\" \"koi8-r\" \"Name\" "
            "\"=?utf-8?Q?=D0=90?=\" \"charset\" \"utf-8\" \"x\" \"a\\\"b\") NIL NIL \"BASE64\" 10 1))\r\n",
            fetch(9,
                  [](ImapFetchData &f) {
                    // The same encoded name occurs in from, sender, reply-to and to, so a parser
                    // that reuses earlier decoded values must still put each one in the right
                    // field.
                    const ImapAddress anna{QStringLiteral("Анна"), QStringLiteral("anna"), QStringLiteral("x.ru")};
                    ImapEnvelope e;
                    e.from = {anna};
                    e.sender = {anna};
                    e.replyTo = {anna};
                    // The same bytes as a name are decoded, as a mailbox they are not.
                    e.to = {
                        {QStringLiteral("Анна"), QStringLiteral("=?koi8-r?Q?=E1=CE=CE=C1?="), QStringLiteral("x.ru")},
                        {QStringLiteral("anna"), QStringLiteral("anna"), QStringLiteral("x.ru")}};
                    f.envelope = e;
                    f.bodyStructure = leaf("text", "plain", "1", [](ImapBodyPart &p) {
                      // The wire repeats charset with utf-8 after koi8-r; the first value wins and
                      // the duplicate is dropped. The escaped quote in x is resolved.
                      p.parameters = {{"charset", "koi8-r"}, {"name", "А"}, {"x", "a\"b"}};
                      p.encoding = "base64";
                      p.size = 10;
                      p.lines = 1;
                    });
                  })},
        Row{"otherUntaggedKeptRaw", "* ENABLED CONDSTORE\r\n",
            untagged(Kind::Other,
                     [](ImapResponse &r) {
                       // An untagged response the parser has no kind for is not an error: its
                       // first word goes to atoms and the remainder to text.
                       r.atoms = {"ENABLED"};
                       r.text = QStringLiteral("CONDSTORE");
                     })}),
    test::byRowName);

TEST(ImapParserTest, handsOutEachOfSeveralResponsesInOneChunk) {
  ImapParser parser;
  parser.feed("* 3 EXISTS\r\n* 1 RECENT\r\na1 OK done\r\n* 4 EX");
  std::vector<Kind> kinds;
  while (auto r = parser.next()) kinds.push_back(r->kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Exists, Kind::Recent, Kind::Tagged}));
  // The six bytes left over are "* 4 EX". They stay pending until the next feed completes the
  // line.
  EXPECT_EQ(parser.pendingBytes(), 6);
  parser.feed("ISTS\r\n");
  ASSERT_TRUE(parser.next());
}

// Section names are folded to capitals. The third response repeats the first one's section in
// lower case after a different one came between, so a name remembered from an earlier response
// would show up in the wrong place.
TEST(ImapParserTest, namesEachSectionAsItsOwnResponseSaysAcrossResponses) {
  ImapParser parser;
  parser.feed("* 1 FETCH (BODY[HEADER.FIELDS (A)] NIL)\r\n* 2 FETCH (BODY[header.fields (b)] NIL)\r\n"
              "* 3 FETCH (BODY[header.fields (a)] NIL)\r\n* 4 FETCH (BODY[1] NIL)\r\n");
  std::vector<QByteArray> sections;
  while (auto r = parser.next()) {
    // Stops the test before first() would be called on an empty list.
    ASSERT_FALSE(r->fetch->sections.isEmpty());
    sections.push_back(r->fetch->sections.first().section);
  }
  EXPECT_EQ(sections, (std::vector<QByteArray>{"HEADER.FIELDS (A)", "HEADER.FIELDS (B)", "HEADER.FIELDS (A)", "1"}));
}

// The line ends in {3} plus a quote, close to how a literal header looks. Taken for a literal, it
// would swallow the first three bytes of the EXISTS response, which is why a second response is
// asked for at the end.
TEST(ImapParserTest, quotedBraceIsNotALiteral) {
  ImapParser parser;
  parser.feed("* LIST () \"/\" \"odd {3}\"\r\n* 1 EXISTS\r\n");
  const auto list = parser.next();
  ASSERT_TRUE(list && list->list);
  EXPECT_EQ(list->list->path, QStringLiteral("odd {3}"));
  ASSERT_TRUE(parser.next());
}

// Source and target UIDs are paired by position, so ranges are expanded and both lists must have
// the same length: 304,319:320 gives three UIDs and 3956:3958 gives three.
TEST(ImapParserTest, parsesCopyUidAndAppendUidCodes) {
  const auto copy = parseCopyUid({"COPYUID", "38505 304,319:320 3956:3958"});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->uidValidity, 38505u);
  EXPECT_EQ(copy->sourceUids, (QList<quint32>{304, 319, 320}));
  EXPECT_EQ(copy->targetUids, (QList<quint32>{3956, 3957, 3958}));
  EXPECT_FALSE(parseCopyUid({"COPYUID", "1 1:2 5"}));                     // counts differ
  // Both sides have equal counts here, so only the width of the range can cause the refusal.
  // Expanding it would need over four billion entries per list.
  EXPECT_FALSE(parseCopyUid({"COPYUID", "1 1:4294967295 1:4294967295"})); // absurd range
  const auto append = parseAppendUid({"APPENDUID", "7 42"});
  ASSERT_TRUE(append);
  EXPECT_EQ(append->uids, QList<quint32>{42});
}

// The budget limits the sum of the literal bytes within one response, and going over it throws.
// This is the default mode, used when setLiteralBudget gets no second argument.
TEST(ImapParserTest, capsTheLiteralBytesOfEachResponseAtTheBudget) {
  struct BudgetRow {
    const char *name;
    qsizetype budget;
    QByteArray wire;
    bool accepted;
  };
  const QByteArray twoLiterals = "* 1 FETCH (UID 1 BODY[1] {4}\r\nabcd BODY[2] {6}\r\nabcdef)\r\n";
  // The two literals hold 4 and 6 bytes, so a budget of 10 passes and 9 fails although each would
  // fit alone. Two responses of 6 bytes pass under 8, because counting starts again with each
  // response, and 100 quoted bytes do not count at all.
  const BudgetRow rows[] = {
      {"literalsExactlyAtBudget", 10, twoLiterals, true},
      {"literalsTogetherOverBudget", 9, twoLiterals, false},
      {"oneLiteralOverBudget", 3, "* 1 FETCH (BODY[1] {4}\r\nabcd)\r\n", false},
      {"budgetCountsEachResponseAfresh", 8,
       "* 1 FETCH (BODY[1] {6}\r\nabcdef)\r\n* 2 FETCH (BODY[1] {6}\r\nabcdef)\r\n", true},
      {"textIsNotCounted", 4, "* 1 FETCH (BODY[1] \"" + QByteArray(100, 'q') + "\" BODY[2] {4}\r\nabcd)\r\n", true},
  };
  for (const BudgetRow &row : rows) {
    // The last cut lies just before the closing ")\r\n", when the literals have been received but
    // the response is not complete.
    for (const qsizetype cut : {qsizetype(0), row.wire.size() / 2, row.wire.size() - 3}) {
      ImapParser parser;
      parser.setLiteralBudget(row.budget);
      // Both feeds and both drains are inside the lambda, so an exception counts whichever call
      // raises it.
      const auto drain = [&] {
        parser.feed(QByteArrayView(row.wire).first(cut));
        while (parser.next()) {
        }
        parser.feed(QByteArrayView(row.wire).sliced(cut));
        while (parser.next()) {
        }
      };
      if (row.accepted)
        EXPECT_NO_THROW(drain()) << row.name << " cut at " << cut;
      else
        EXPECT_THROW(drain(), ImapProtocolError) << row.name << " cut at " << cut;
    }
  }
}

// The limit is 65536 bytes. The first literal of 40000 fits; the second header brings the total to
// 80000 and must be refused on the announcement alone, before memory is spent on its content.
TEST(ImapParserTest, refusesAnOverBudgetLiteralBeforeItsBytesArrive) {
  ImapParser parser;
  parser.setLiteralBudget(64 * 1024);
  parser.feed("* 1 FETCH (UID 1 BODY[1] {40000}\r\n");
  EXPECT_FALSE(parser.next());
  // This feed stands outside the EXPECT_THROW, so the error is expected from next and not from
  // feed.
  parser.feed(QByteArray(40000, 'a') + " BODY[2] {40000}\r\n");
  EXPECT_THROW(parser.next(), ImapProtocolError);
}

// In cut mode an oversized response still comes out: literals are shortened, literalsCut is set,
// and items after the shortened one are read as usual.
TEST(ImapParserTest, aCutBudgetKeepsTheStartOfLiteralsThatDoNotFitAndTheRestOfTheResponse) {
  struct CutRow {
    const char *name;
    qsizetype budget;
    QByteArray wire;
    QList<QByteArray> sections; // BODY[1], BODY[2] as kept
    QByteArray subject;         // the envelope's, as kept
    bool cut;
  };
  const QByteArray big(ImapParser::kCutLiteralKeep + 1000, 'x');
  // With a budget of 7 the first literal takes 4, leaving 3 of the second's 6 bytes: "abc". With 4
  // nothing is left, so the second is empty but present. The huge subject keeps kCutLiteralKeep
  // bytes, and enough budget remains for the 4 bytes of BODY[1] after it.
  const CutRow rows[] = {
      {"withinBudgetNothingIsCut",
       10,
       "* 1 FETCH (UID 7 BODY[1] {4}\r\nabcd BODY[2] {6}\r\nabcdef)\r\n",
       {"abcd", "abcdef"},
       {},
       false},
      {"secondLiteralKeepsWhatTheBudgetLeaves",
       7,
       "* 1 FETCH (UID 7 BODY[1] {4}\r\nabcd BODY[2] {6}\r\nabcdef)\r\n",
       {"abcd", "abc"},
       {},
       true},
      {"anExhaustedBudgetLeavesLaterLiteralsEmpty",
       4,
       "* 1 FETCH (UID 7 BODY[1] {4}\r\nabcd BODY[2] {6}\r\nabcdef)\r\n",
       {"abcd", ""},
       {},
       true},
      {"aHugeSubjectIsCutAndTheItemsAfterItStay",
       1024 * 1024,
       "* 1 FETCH (UID 7 ENVELOPE (NIL {" + QByteArray::number(big.size() + 2 * 1024 * 1024) + "}\r\n" + big +
           QByteArray(2 * 1024 * 1024, 'y') + " NIL NIL NIL NIL NIL NIL NIL NIL) BODY[1] {4}\r\nabcd)\r\n",
       {"abcd"},
       QByteArray(ImapParser::kCutLiteralKeep, 'x'),
       true},
  };
  for (const CutRow &row : rows) {
    // A split at 20 falls inside the name of the second item, after "UID 7 " and three more
    // letters.
    for (const qsizetype split : {qsizetype(0), qsizetype(20), row.wire.size() / 2, row.wire.size() - 3}) {
      ImapParser parser;
      parser.setLiteralBudget(row.budget, ImapOverBudget::cut);
      QList<ImapResponse> responses;
      parser.feed(QByteArrayView(row.wire).first(split));
      while (std::optional<ImapResponse> response = parser.next()) responses.append(*response);
      // The rest in uneven reads: a cut literal's bytes are dropped wherever a read ends.
      const QByteArrayView rest = QByteArrayView(row.wire).sliced(split);
      // The reads grow as 1, 4, 13, 40 and so on. The comma expression moves the position by the
      // old step before it computes the next one, so no byte is skipped or sent twice.
      for (qsizetype at = 0, step = 1; at < rest.size(); at += step, step = step * 3 + 1) {
        parser.feed(rest.sliced(at, std::min(step, rest.size() - at)));
        while (std::optional<ImapResponse> response = parser.next()) responses.append(*response);
      }
      ASSERT_EQ(responses.size(), 1) << row.name << " split at " << split;
      const ImapFetchData &fetch = *responses[0].fetch;
      EXPECT_EQ(fetch.uid, 7u) << row.name;
      EXPECT_EQ(fetch.literalsCut, row.cut) << row.name << " split at " << split;
      for (qsizetype i = 0; i < row.sections.size(); ++i)
        EXPECT_EQ(fetch.sectionData(QByteArray::number(i + 1)), row.sections[i]) << row.name << " split at " << split;
      // The rows without a subject have no ENVELOPE on the wire, so the envelope must not be
      // dereferenced for them.
      if (!row.subject.isEmpty()) {
        EXPECT_EQ(fetch.envelope->subject.toLatin1(), row.subject) << row.name;
      }
    }
  }
}

TEST(ImapParserTest, aCutResponseHoldsNoMoreThanTheBudgetAndTheNextOneIsWhole) {
  ImapParser parser;
  parser.setLiteralBudget(1024 * 1024, ImapOverBudget::cut);
  // 104857600 bytes are exactly the 100 chunks of 1 MiB sent below.
  parser.feed("* 1 FETCH (UID 1 BODY[1] {104857600}\r\n");
  const QByteArray chunk(1024 * 1024, 'z');
  for (int i = 0; i < 100; ++i) {
    parser.feed(chunk);
    EXPECT_FALSE(parser.next());
    // Dropped bytes must not pile up in the buffer. The allowance of 64 is more than the 38 bytes
    // of the line that announces the literal.
    EXPECT_LE(parser.pendingBytes(), ImapParser::kCutLiteralKeep + 64);
  }
  // The closing parenthesis completes the first response only now, and the same feed brings the
  // second. That one must start with a full budget and an unset cut flag.
  parser.feed(")\r\n* 2 FETCH (UID 2 BODY[1] {3}\r\nabc)\r\n");
  const std::optional<ImapResponse> first = parser.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->fetch->literalsCut);
  EXPECT_EQ(first->fetch->sectionData("1")->size(), ImapParser::kCutLiteralKeep);
  const std::optional<ImapResponse> second = parser.next();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->fetch->literalsCut);
  EXPECT_EQ(second->fetch->sectionData("1"), QByteArray("abc"));
}

// A budget of 2 would refuse the 4-byte literal, so the response can only come out if the reset
// really restored the default limit.
TEST(ImapParserTest, aLiftedBudgetAcceptsLongerLiteralsAgain) {
  ImapParser parser;
  parser.setLiteralBudget(2);
  parser.resetLiteralBudget();
  EXPECT_EQ(parser.literalBudget(), ImapParser::kMaxResponseLiterals);
  parser.feed("* 1 FETCH (BODY[1] {4}\r\nabcd)\r\n");
  EXPECT_TRUE(parser.next());
}

struct BadRow {
  const char *name;
  QByteArray wire;
};
void PrintTo(const BadRow &row, std::ostream *os) { *os << row.name; }

class ImapParserRejects : public ::testing::TestWithParam<BadRow> {};

// Some rows fail as soon as a limit is passed and others only when the response is read, so feed
// and next share the block that must throw.
TEST_P(ImapParserRejects, malformedInputWithAProtocolError) {
  ImapParser parser;
  EXPECT_THROW(
      {
        parser.feed(GetParam().wire);
        while (parser.next()) {
        }
      },
      ImapProtocolError);
}

// A CRLF outside a quote or literal ends the response, so an open parenthesis or quote at that
// point is an error and not a reason to wait. 4294967296 is one more than 32 bits hold. The
// oversized literal and the endless line must fail on their length, since the rest of them never
// comes.
INSTANTIATE_TEST_SUITE_P(
    Hostile, ImapParserRejects,
    ::testing::Values(BadRow{"unknownTaggedStatus", "a1 MAYBE fine\r\n"},
                      BadRow{"uidBeyond32Bits", "* 1 FETCH (UID 4294967296)\r\n"},
                      BadRow{"hugeNumber", "* 1 FETCH (RFC822.SIZE 99999999999999999999999)\r\n"},
                      BadRow{"unterminatedFetch", "* 1 FETCH (UID 5\r\n"},
                      BadRow{"unterminatedQuote", "* 1 FETCH (INTERNALDATE \"17-Jul\r\n"},
                      BadRow{"literalBeyondLimit", "* 1 FETCH (BODY[] {999999999999}\r\n"},
                      BadRow{"deepNesting", "* 1 FETCH (BODYSTRUCTURE " + QByteArray(200, '(') + "\r\n"},
                      BadRow{"garbageAfterFetch", "* 1 FETCH (UID 5) trailing\r\n"},
                      BadRow{"envelopeTooShort", "* 1 FETCH (ENVELOPE (NIL NIL))\r\n"},
                      BadRow{"lineWithoutEnd", QByteArray(ImapParser::kMaxResponseText + 10, 'x')}),
    test::byRowName);

} // namespace
} // namespace olvik
