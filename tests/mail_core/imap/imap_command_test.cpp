/*
 * Checks the functions that turn outside text into IMAP commands, without a connection or an event
 * loop. Text that can be carried as a string is quoted or sent as a literal; text that becomes
 * bare syntax, such as fetch items, sequence sets and flags, is checked against a narrow grammar
 * and refused otherwise. Most cases are table rows run through one parameterized test per guard,
 * so a new rule is usually covered by adding a row.
 */
#include "imap/imap_command.h"

#include "support/param_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace olvik {
namespace {

// One command built from outside text: the bytes that go on the wire, or none
// when the guard must refuse it. Every accepted row ends in one command line
// (plus literals), so outside text can never start a second command.
struct CommandRow {
  const char *name;
  // A function rather than a finished command, so that a refusal is thrown inside the test body,
  // where it can be checked, and not while the table is being set up.
  std::function<ImapCommand()> build;
  std::optional<QByteArray> wire; // none: std::invalid_argument
};

void PrintTo(const CommandRow &row, std::ostream *os) { *os << row.name; }

class ImapCommandGuards : public ::testing::TestWithParam<CommandRow> {};

TEST_P(ImapCommandGuards, sendOutsideTextSafelyOrRefuseIt) {
  const CommandRow &row = GetParam();
  // A row without wire text passes only if building the command throws; there is then nothing to
  // compare.
  if (!row.wire) {
    EXPECT_THROW(row.build(), std::invalid_argument);
    return;
  }
  // The wire text has neither a tag nor the final line break, and literals appear in it directly
  // after their {n+} announcement.
  EXPECT_EQ(row.build().wireText(), *row.wire);
}

// Short forms for the rows below: select() takes its text as one string value, while search()
// takes a whole criteria text that has to be parsed.
ImapCommand select(QByteArrayView mailbox) { return ImapCommand("SELECT").string(mailbox); }
ImapCommand search(QByteArrayView criteria) { return ImapCommand("UID SEARCH").searchCriteria(criteria); }

// The form depends on the content. A line break or non-ASCII text forces a literal, whose size
// counts bytes: "x", a line break and "A2 LOGOUT" make 12, and eight Cyrillic letters make 16.
// Length decides as well: 1000 bytes are still quoted, 1001 are not. A NUL is refused, as neither
// form may carry it; these rows pass explicit lengths because a C string would end at the NUL.
// raw() adds no quoting, so it has to refuse line breaks outright.
INSTANTIATE_TEST_SUITE_P(
    Strings, ImapCommandGuards,
    ::testing::Values(
        CommandRow{"plainNameIsQuoted", [] { return select("INBOX"); }, "SELECT \"INBOX\""},
        CommandRow{"emptyNameIsAnEmptyQuotedString", [] { return select(""); }, "SELECT \"\""},
        CommandRow{"quoteAndBackslashAreEscaped", [] { return select(R"(a"b\c)"); }, R"(SELECT "a\"b\\c")"},
        CommandRow{"lineBreakTravelsAsALiteral", [] { return select("x\r\nA2 LOGOUT"); },
                   "SELECT {12+}\r\nx\r\nA2 LOGOUT"},
        CommandRow{"nonAsciiTravelsAsALiteral", [] { return ImapCommand("SELECT").string(u"Входящие"_qs); },
                   "SELECT {16+}\r\n" + QStringLiteral("Входящие").toUtf8()},
        CommandRow{"thousandBytesStayQuoted", [] { return select(QByteArray(1000, 'a')); },
                   "SELECT \"" + QByteArray(1000, 'a') + "\""},
        CommandRow{"longerTextTravelsAsALiteral", [] { return select(QByteArray(1001, 'a')); },
                   "SELECT {1001+}\r\n" + QByteArray(1001, 'a')},
        CommandRow{"nulCannotBeCarried", [] { return select(QByteArrayView("a\0b", 3)); }, std::nullopt},
        CommandRow{"rawTextRefusesLineBreaks", [] { return ImapCommand("NOOP").raw("\r\nA2 LOGOUT"); }, std::nullopt},
        CommandRow{"rawTextRefusesNul", [] { return ImapCommand("NOOP").raw(QByteArrayView("\0", 1)); }, std::nullopt}),
    test::byRowName);

// Quotes divide the criteria into two zones. Inside them text is unescaped and written anew as a
// string, so the two Cyrillic letters become a literal of 4 bytes and a line break travels in one
// of 12. Outside them text goes out as it is, so line breaks, NUL, tabs, non-ASCII and a
// hand-written literal are refused. An open quote is refused too, since it leaves unclear where
// the text ends. The lengths 7 and 12 include the NUL.
INSTANTIATE_TEST_SUITE_P(
    SearchCriteria, ImapCommandGuards,
    ::testing::Values(
        CommandRow{"atomsAndDatesPassAsTheyAre", [] { return search("UNSEEN SINCE 1-Jan-2024"); },
                   "UID SEARCH UNSEEN SINCE 1-Jan-2024"},
        CommandRow{"setsAndParenthesesPass", [] { return search("UID 1:* (OR FROM \"a\" TO \"b\")"); },
                   "UID SEARCH UID 1:* (OR FROM \"a\" TO \"b\")"},
        CommandRow{"quotedTextIsQuotedAgain", [] { return search(R"(SUBJECT "a\"b")"); },
                   R"(UID SEARCH SUBJECT "a\"b")"},
        CommandRow{"quotedNonAsciiBecomesALiteral", [] { return search("SUBJECT \"\xd0\xbe\xd1\x82\""); },
                   "UID SEARCH SUBJECT {4+}\r\n\xd0\xbe\xd1\x82"},
        CommandRow{"quotedLineBreakBecomesALiteral", [] { return search("SUBJECT \"a\r\nA2 LOGOUT\""); },
                   "UID SEARCH SUBJECT {12+}\r\na\r\nA2 LOGOUT"},
        CommandRow{"lineBreakOutsideQuotes", [] { return search("UNSEEN\r\nA2 LOGOUT"); }, std::nullopt},
        CommandRow{"nulOutsideQuotes", [] { return search(QByteArrayView("UNSEEN\0", 7)); }, std::nullopt},
        CommandRow{"nulInsideQuotes", [] { return search(QByteArrayView("SUBJECT \"a\0\"", 12)); }, std::nullopt},
        CommandRow{"tabOutsideQuotes", [] { return search("UNSEEN\tSEEN"); }, std::nullopt},
        CommandRow{"nonAsciiOutsideQuotes", [] { return search("SUBJECT \xd0\xbe\xd1\x82"); }, std::nullopt},
        CommandRow{"literalInTheText", [] { return search("SUBJECT {5}"); }, std::nullopt},
        CommandRow{"unterminatedQuote", [] { return search("SUBJECT \"open"); }, std::nullopt}),
    test::byRowName);

// FETCH item lists written as text: accepted ones as they are, the rest refused.
struct FetchItemsRow {
  const char *name;
  QByteArray items;
  bool accepted;
};

// Prints the text itself in quotes, so that a failure shows the input and an empty one remains
// visible.
void PrintTo(const FetchItemsRow &row, std::ostream *os) { *os << '"' << row.items.toStdString() << '"'; }

class ImapFetchItemsGuard : public ::testing::TestWithParam<FetchItemsRow> {};

TEST_P(ImapFetchItemsGuard, acceptsOnlyItemsAndSections) {
  const FetchItemsRow &row = GetParam();
  // The check has no result to compare: it accepts by returning and refuses by throwing.
  if (row.accepted)
    EXPECT_NO_THROW(checkImapFetchItems(row.items));
  else
    EXPECT_THROW(checkImapFetchItems(row.items), std::invalid_argument);
}

// Brackets and a partial range are allowed only after items that take a section, so BODY[1] passes
// and FLAGS[1] does not. Parentheses may enclose the whole list once, or the header names inside
// HEADER.FIELDS, and the names are matched without regard to case. A partial is an origin with an
// optional length, <100> or <0.2048>; its numbers are bounded, and the 11 digits of 12345678901
// are too many.
INSTANTIATE_TEST_SUITE_P(
    Table, ImapFetchItemsGuard,
    ::testing::Values(
        FetchItemsRow{"oneAtom", "UID", true}, FetchItemsRow{"atomList", "(UID FLAGS RFC822.SIZE)", true},
        FetchItemsRow{"gmailItems", "(UID X-GM-LABELS X-GM-THRID)", true}, FetchItemsRow{"wholeBody", "BODY[]", true},
        FetchItemsRow{"partWithPartial", "(UID BODY.PEEK[1.2]<0.2048>)", true},
        FetchItemsRow{"originOnly", "BODY[TEXT]<100>", true}, FetchItemsRow{"partMime", "BODY.PEEK[1.MIME]", true},
        FetchItemsRow{"binaryPart", "BINARY.PEEK[2]", true},
        FetchItemsRow{"headerFields", "BODY.PEEK[HEADER.FIELDS (From Subject List-Id)]", true},
        FetchItemsRow{"headerFieldsNot", "body.peek[1.header.fields.not (Received)]", true},
        FetchItemsRow{"empty", "", false}, FetchItemsRow{"emptyList", "()", false},
        FetchItemsRow{"nestedList", "((UID))", false}, FetchItemsRow{"unclosedList", "(UID", false},
        FetchItemsRow{"strayClose", "UID)", false}, FetchItemsRow{"lineBreak", "UID\r\nA2 LOGOUT", false},
        FetchItemsRow{"literal", "UID {5}", false}, FetchItemsRow{"quotedString", "UID \"x\"", false},
        FetchItemsRow{"sectionOnPlainItem", "FLAGS[1]", false},
        FetchItemsRow{"sectionNotDigitsAndDots", "BODY[1 OR 2]", false},
        FetchItemsRow{"unclosedSection", "BODY[1", false},
        FetchItemsRow{"lineBreakInHeaderNames", "BODY[HEADER.FIELDS (From\r\n)]", false},
        FetchItemsRow{"textAfterSection", "BODY[1]x", false}, FetchItemsRow{"partialNotDigits", "BODY[1]<0.x>", false},
        FetchItemsRow{"unclosedPartial", "BODY[1]<0", false},
        FetchItemsRow{"partialTooLong", "BODY[1]<12345678901>", false}),
    test::byRowName);

// Sequence sets as text (RFC 3501 section 9): accepted ones are numbers of
// 1..2^32-1 or "*", ranges and comma lists, nothing else.
struct SequenceSetRow {
  const char *name;
  QByteArray text;
  bool accepted;
};

void PrintTo(const SequenceSetRow &row, std::ostream *os) { *os << '"' << row.text.toStdString() << '"'; }

class ImapSequenceSetGuard : public ::testing::TestWithParam<SequenceSetRow> {};

TEST_P(ImapSequenceSetGuard, acceptsOnlySequenceSets) {
  EXPECT_EQ(isImapSequenceSet(GetParam().text), GetParam().accepted);
}

// The limits are tested on both sides: 4294967295 is 2^32-1 and passes, one more does not fit into
// 32 bits. Zero is refused alone and as the end of a range, since message numbers and UIDs start
// at 1, and a leading zero is no valid spelling either.
INSTANTIATE_TEST_SUITE_P(
    Table, ImapSequenceSetGuard,
    ::testing::Values(SequenceSetRow{"number", "7", true}, SequenceSetRow{"range", "1:3", true},
                      SequenceSetRow{"star", "*", true}, SequenceSetRow{"rangeToStar", "1:*", true},
                      SequenceSetRow{"list", "1,3,5:7", true}, SequenceSetRow{"largestUid", "4294967295", true},
                      SequenceSetRow{"empty", "", false}, SequenceSetRow{"zero", "0", false},
                      SequenceSetRow{"rangeToZero", "1:0", false}, SequenceSetRow{"leadingZero", "01", false},
                      SequenceSetRow{"beyond32Bits", "4294967296", false}, SequenceSetRow{"trailingComma", "1,", false},
                      SequenceSetRow{"leadingComma", ",1", false}, SequenceSetRow{"doubleColon", "1::2", false},
                      SequenceSetRow{"blank", "1 2", false}, SequenceSetRow{"negative", "-1", false},
                      SequenceSetRow{"atom", "ALL", false}, SequenceSetRow{"lineBreak", "1:3\r\nA2 LOGOUT", false}),
    test::byRowName);

TEST(ImapSequenceSet, isWrittenCompactSortedAndWithoutDuplicates) {
  // Sorted and without the second 9 the input is 1, 2, 3, 7, 9, 10. Neighbours are joined, which
  // gives 1:3, then 7 alone, then 9:10; a run of two is already written as a range.
  EXPECT_EQ(imapSequenceSet({9, 3, 1, 2, 7, 10, 9}), "1:3,7,9:10");
  EXPECT_EQ(imapSequenceSet({4294967295u}), "4294967295");
  // What the writer produces must pass the guard that judges sets given as text.
  EXPECT_TRUE(isImapSequenceSet(imapSequenceSet({5, 4, 100})));
  // An empty list has no spelling as a set, so a caller with nothing to name must skip the
  // command. A zero spoils the whole list, even beside a valid number.
  EXPECT_THROW(imapSequenceSet({}), std::invalid_argument);
  EXPECT_THROW(imapSequenceSet({0, 1}), std::invalid_argument);
}

TEST(ImapFlag, onlyAtomsAndSystemFlagsGoAsTheyAre) {
  for (const char *flag : {"\\Seen", "\\Flagged", "$Label1", "Junk", "$Forwarded"})
    EXPECT_TRUE(isImapFlag(flag)) << flag;
  // Flags are sent unquoted inside a list, so a blank, a parenthesis, a quote or a line break
  // would change the command around them. A backslash counts only as a single first character with
  // a name behind it: alone or doubled it is refused.
  for (const char *flag : {"", "\\", "a b", "(x)", "\"q\"", "a\r\n", "a]", "{5}", "a%", "\\\\Seen", "ф"})
    EXPECT_FALSE(isImapFlag(flag)) << flag;
}

} // namespace
} // namespace olvik
