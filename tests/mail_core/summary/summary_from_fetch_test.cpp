/*
 * Builds fetched IMAP messages by hand and checks the summary derived from them, the body part
 * chosen for the preview and the fetch command that requests the data. Two helpers assemble body
 * structures as trees of leaves and multiparts. The summary takes sender and subject from the
 * envelope, identifiers and signal headers from the raw header section, and the attachment flag
 * from the tree.
 */
#include "summary/mail_summary.h"
#include "summary/summary_fetch.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// An empty disposition stands for a part that declares none.
ImapBodyPart leaf(const char *type, const char *subtype, const char *section, const char *disposition = "") {
  ImapBodyPart part;
  part.type = type;
  part.subtype = subtype;
  part.section = section;
  part.disposition = disposition;
  return part;
}

// The section is empty by default, as for the root. A nested multipart passes its own number,
// which its children extend: "2" holds "2.1".
ImapBodyPart multipart(const char *subtype, QList<ImapBodyPart> children, const char *section = "") {
  ImapBodyPart part;
  part.type = "multipart";
  part.subtype = subtype;
  part.section = section;
  part.children = std::move(children);
  return part;
}

// Addresses, names and the subject come out trimmed, and the address is lower-cased as a whole.
// The missing In-Reply-To and Gmail thread id leave the first reference as the thread key.
TEST(SummaryFromFetchTest, envelopeFirstThenHeaderFields) {
  ImapFetchData message;
  message.uid = 42;
  message.envelope = ImapEnvelope{};
  message.envelope->from = {{" Анна ", "Anna", "Example.ORG"}};
  // The same mailbox as the sender apart from letter case. Both contacts end up equal after
  // cleaning, yet the reply address is kept.
  message.envelope->replyTo = {{"", "anna", "example.org"}};
  message.envelope->subject = "  Тема  ";
  // The section name lists three fields, but the bytes also hold two List-Id lines. Fields are
  // read from the bytes, so the name does not limit them.
  message.sections = {{"HEADER.FIELDS (MESSAGE-ID REFERENCES X-SPAM)", std::nullopt,
                       QByteArray("Message-ID:  <id@x> \r\nReferences: <a@x> <b@x>\r\nX-Spam: \r\n"
                                  "List-Id: one\r\nList-Id: two\r\n\r\n")}};
  message.rfc822Size = 1234;
  // The odd capitals show that flags are matched without regard to case.
  message.flags = QList<QByteArray>{"\\Flagged", "\\ANSWERED"};
  const MailSummary summary = MailSummary::fromMimeMessage(message, "превью");
  EXPECT_EQ(summary.uid, 42);
  EXPECT_EQ(summary.from, (MailContact{"anna@example.org", QStringLiteral("Анна")}));
  EXPECT_EQ(summary.replyTo, (MailContact{"anna@example.org", std::nullopt}))
      << "the raw address text differs from the sender's (case), so it is kept";
  EXPECT_EQ(summary.subject, QStringLiteral("Тема"));
  EXPECT_EQ(summary.messageId, "<id@x>");
  EXPECT_EQ(summary.threadId, "<a@x>");
  EXPECT_EQ(summary.signalHeaders.value("list-id"), "two") << "a later field replaces an earlier one";
  EXPECT_FALSE(summary.signalHeaders.contains("x-spam")) << "fields without a value are left out";
  EXPECT_EQ(summary.size, 1234);
  EXPECT_TRUE(summary.flagged);
  EXPECT_TRUE(summary.answered);
  EXPECT_FALSE(summary.seen);
  EXPECT_EQ(summary.preview, QStringLiteral("превью"));
  EXPECT_TRUE(summary.date.isValid()) << "no date anywhere: now";
}

// The message has neither envelope, header section nor body structure. It still yields a usable
// summary with an empty address, not an error.
TEST(SummaryFromFetchTest, noSenderGivesAnEmptyContact) {
  ImapFetchData message;
  message.uid = 1;
  const MailSummary summary = MailSummary::fromMimeMessage(message, {});
  EXPECT_EQ(summary.from.email, "");
  EXPECT_EQ(summary.from.displayName(), "");
  EXPECT_FALSE(summary.replyTo);
  EXPECT_FALSE(summary.hasAttachments);
}

// The PDF sits one level down, so the search has to descend into nested multiparts. An image
// marked inline does not count as an attachment.
TEST(SummaryFromFetchTest, attachmentsAnywhereInTheStructure) {
  ImapFetchData message;
  message.uid = 1;
  message.bodyStructure =
      multipart("mixed", {leaf("text", "plain", "1"),
                          multipart("mixed", {leaf("application", "pdf", "2.1", "attachment")}, "2")});
  EXPECT_TRUE(MailSummary::fromMimeMessage(message, {}).hasAttachments);
  message.bodyStructure = multipart("mixed", {leaf("text", "plain", "1"), leaf("image", "png", "2", "inline")});
  EXPECT_FALSE(MailSummary::fromMimeMessage(message, {}).hasAttachments);
}

TEST(LocateTextPartTest, table) {
  // Carries a readable text part of its own, so the search would find "2.1" if it entered
  // forwarded messages.
  ImapBodyPart forwarded = leaf("message", "rfc822", "2", "");
  forwarded.children = {leaf("text", "plain", "2.1")};
  const struct {
    const char *name;
    ImapBodyPart root;
    const char *expected; // section, or nullptr for none
  } rows[] = {
      {"single", leaf("text", "plain", "1"), "1"},
      {"alternativePlainWins", multipart("alternative", {leaf("text", "html", "1"), leaf("text", "plain", "2")}), "2"},
      {"htmlWhenNoPlain", multipart("related", {leaf("text", "html", "1"), leaf("image", "png", "2")}), "1"},
      {"attachmentSkipped", multipart("mixed", {leaf("text", "plain", "1", "attachment"), leaf("text", "html", "2")}),
       "2"},
      {"embeddedMessageNotEntered", multipart("mixed", {leaf("image", "png", "1"), forwarded}), nullptr},
      {"leafWithoutType", multipart("mixed", {leaf("", "", "1")}), "1"},
      {"nothing", multipart("mixed", {leaf("application", "pdf", "1")}), nullptr},
  };
  for (const auto &row : rows) {
    const ImapBodyPart *found = locateTextPart(row.root);
    if (!row.expected)
      EXPECT_EQ(found, nullptr) << row.name;
    else
      EXPECT_TRUE(found && found->section == row.expected) << row.name;
  }
}

// Checks the command by its start, its end and its number of spaces, so the header names in the
// middle are not spelled out.
TEST(SummaryFetchSpecTest, itemsInOrder) {
  const QString plain = summaryFetchSpec(false);
  EXPECT_TRUE(plain.startsWith("(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS ("
                               "LIST-UNSUBSCRIBE LIST-ID PRECEDENCE AUTO-SUBMITTED"));
  EXPECT_TRUE(plain.endsWith("X-MINDBOX-MESSAGE X-DASHAMAIL-ID)])"));
  // Seven spaces separate the fetch items and precede the header list, and 23 separate its 24
  // names. Adding or removing a header name changes the second number.
  EXPECT_EQ(plain.count(u' '), 7 + 23);
  // The Gmail items go between the body structure and the header section, and only on request.
  EXPECT_TRUE(summaryFetchSpec(true).contains("BODYSTRUCTURE X-GM-LABELS X-GM-THRID BODY.PEEK"));
}

} // namespace
} // namespace olvik
