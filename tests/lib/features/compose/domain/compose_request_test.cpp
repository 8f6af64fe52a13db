/*
 * Checks the two ways shown here to build a ComposeRequest: from a mailto link and from a message
 * that is to be edited again. A link fills the separate recipient, subject and body fields, while
 * a restored message travels whole in restoredMessage and leaves those lists empty. The last test
 * carries a request through QVariant and reads it by property name, the way QML does.
 */
#include "features/compose/domain/compose_request.h"

#include "support/test_accounts.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace olvik {
namespace {

MailContact requestContact(const char *email) { return MailContact{QString::fromUtf8(email), std::nullopt}; }

TEST(ComposeRequestTest, mailtoListsThePathRecipientsBeforeTheToParameter) {
  const auto request =
      ComposeRequest::mailto(QUrl(QStringLiteral("mailto:first@example.ru,second@example.ru?TO=third@example.ru")));
  EXPECT_EQ(request.mode, ComposeMode::blank);
  EXPECT_EQ(request.to, (QList<MailContact>{requestContact("first@example.ru"), requestContact("second@example.ru"),
                                            requestContact("third@example.ru")}));
}

// Both spellings of subject land in one slot, so "second" replaces "first". In the body a plus
// sign turns into a blank before the percent escapes are decoded: "a+b%2Bc" gives "a b+c". In the
// other order the escaped plus would be lost too.
TEST(ComposeRequestTest, mailtoParameterNamesDifferingInCaseAreOneAndTheLastWins) {
  const auto request = ComposeRequest::mailto(
      QUrl(QStringLiteral("mailto:?subject=first&SUBJECT=second&Cc=c@x.ru&bcc=b@x.ru&body=a+b%2Bc%0Anext")));
  EXPECT_TRUE(request.to.isEmpty());
  EXPECT_EQ(request.subject, QStringLiteral("second"));
  EXPECT_EQ(request.cc, QList<MailContact>{requestContact("c@x.ru")});
  EXPECT_EQ(request.bcc, QList<MailContact>{requestContact("b@x.ru")});
  EXPECT_EQ(request.body, QStringLiteral("a b+c\nnext"));
  EXPECT_TRUE(request.attachments.isEmpty());
}

// The path is decoded before it is parsed as an address list, since the angle brackets around the
// address arrive as %3C and %3E. A parameter the link lacks stays nullopt.
TEST(ComposeRequestTest, mailtoDecodesPercentEscapesInThePathAndCyrillicValues) {
  const auto request = ComposeRequest::mailto(QUrl::fromEncoded(
      "mailto:%D0%98%D0%B2%D0%B0%D0%BD%20%3Civan@example.ru%3E?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82"));
  EXPECT_EQ(request.to, (QList<MailContact>{MailContact{QStringLiteral("ivan@example.ru"), QStringLiteral("Иван")}}));
  EXPECT_EQ(request.subject, QStringLiteral("Привет"));
  EXPECT_EQ(request.body, std::nullopt);
}

// The escapes %0D%0A decode to a line break, which in a header would end the subject and make the
// rest read as a Bcc field. The body, by contrast, may keep its line breaks.
TEST(ComposeRequestTest, mailtoSubjectCannotCarryALineBreakIntoAHeader) {
  const auto request =
      ComposeRequest::mailto(QUrl(QStringLiteral("mailto:a@x.ru?subject=Hi%0D%0ABcc:%20spy@evil.example")));
  ASSERT_TRUE(request.subject);
  EXPECT_FALSE(request.subject->contains(u'\r'));
  EXPECT_FALSE(request.subject->contains(u'\n'));
  EXPECT_TRUE(request.bcc.isEmpty());
}

// A new message with no replyTo; the reply test sets that field itself.
OutgoingMessage restorableMessage() {
  OutgoingMessage message;
  message.account = test::exampleAccount(QStringLiteral("acc-1"), QStringLiteral("me@example.ru"));
  message.to = {MailContact{QStringLiteral("to@example.ru"), QStringLiteral("Кому")}};
  message.cc = {requestContact("cc@example.ru")};
  message.bcc = {requestContact("bcc@example.ru")};
  message.subject = QStringLiteral("Тема");
  message.body = QStringLiteral("Текст\nписьма");
  message.attachments = {OutgoingAttachment{QStringLiteral("/tmp/a.pdf"), QStringLiteral("отчёт.pdf"),
                                            QStringLiteral("application/pdf"), 12, QByteArray("0123456789ab")}};
  return message;
}

// The separate lists stay empty because the recipients and files are already inside
// restoredMessage.
TEST(ComposeRequestTest, restoreReopensANewMessageAsBlankWithTheMessageItself) {
  const OutgoingMessage message = restorableMessage();
  const auto request = ComposeRequest::restore(message);
  EXPECT_EQ(request.mode, ComposeMode::blank);
  EXPECT_EQ(request.restoredMessage, message);
  EXPECT_EQ(request.accountId, QStringLiteral("acc-1"));
  EXPECT_EQ(request.source, std::nullopt);
  EXPECT_TRUE(request.to.isEmpty() && request.cc.isEmpty() && request.bcc.isEmpty());
  EXPECT_TRUE(request.attachments.isEmpty() && request.sourceAttachments.isEmpty());
}

// The mode is not stored in the message: a set replyTo makes it a reply, and that item becomes the
// source.
TEST(ComposeRequestTest, restoreReopensAReplyWithItsSource) {
  OutgoingMessage message = restorableMessage();
  MessageItem source;
  source.ref = MessageRef{QStringLiteral("acc-1"), QStringLiteral("INBOX"), 42};
  message.replyTo = source;
  const auto request = ComposeRequest::restore(message);
  EXPECT_EQ(request.mode, ComposeMode::reply);
  EXPECT_EQ(request.source, source);
}

TEST(ComposeRequestTest, survivesAQVariantAndShowsItsFieldsToQml) {
  const auto request = ComposeRequest::restore(restorableMessage());
  const QVariant variant = QVariant::fromValue(request);
  ASSERT_TRUE(variant.canConvert<ComposeRequest>());
  EXPECT_EQ(qvariant_cast<ComposeRequest>(variant), request);

  const QMetaObject &meta = ComposeRequest::staticMetaObject;
  // readOnGadget takes an untyped pointer, so the variant must really hold a ComposeRequest.
  const auto property = [&](const char *name) {
    return meta.property(meta.indexOfProperty(name)).readOnGadget(variant.constData());
  };
  EXPECT_EQ(property("restored").toBool(), true);
  EXPECT_EQ(property("accountId").toString(), QStringLiteral("acc-1"));
  EXPECT_EQ(property("mode").toInt(), static_cast<int>(ComposeMode::blank));
}

} // namespace
} // namespace olvik
