/*
 * Checks what stands between a composed message and its delivery: address syntax, attachment
 * loading and header text. Loading returns a new message that carries the file bytes, so later
 * steps no longer depend on the files on disk. Problems surface as OutgoingMessageError, whose
 * text is a Russian sentence meant for the user.
 */
#include "features/compose/domain/outgoing_message.h"

#include "support/test_accounts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct AddressCase {
  const char *label;
  QString address;
  bool sendable;
};

// Runs once for each AddressCase; the label names the run and the address is printed when it
// fails.
class SendableAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SendableAddressTest, acceptsOnlyAddressesSafeForTheEnvelope) {
  EXPECT_EQ(isSendableAddress(GetParam().address), GetParam().sendable) << qPrintable(GetParam().address);
}

// The refused cases fall into two groups. Line breaks, NUL, blanks, tabs and angle brackets could
// end or split an envelope command; the others break the shape of an address, such as a missing
// part, an empty domain label or a label that starts with a hyphen. A domain without a dot and an
// address literal in square brackets pass.
INSTANTIATE_TEST_SUITE_P(Cases, SendableAddressTest,
                         ::testing::Values(AddressCase{"plain", QStringLiteral("ivan@example.ru"), true},
                                           AddressCase{"localhost", QStringLiteral("user@localhost"), true},
                                           AddressCase{"cyrillicDomain", QStringLiteral("ivan@пример.рф"), true},
                                           AddressCase{"plusAndDots", QStringLiteral("a.b+tag@mail.example.ru"), true},
                                           AddressCase{"literal", QStringLiteral("a@[127.0.0.1]"), true},
                                           AddressCase{"crlf", QStringLiteral("a@x.ru\r\nRCPT TO:<b@y.ru>"), false},
                                           AddressCase{"lf", QStringLiteral("a\n@x.ru"), false},
                                           AddressCase{"nul", QStringLiteral("a@x.ru") + QChar(0), false},
                                           AddressCase{"blank", QStringLiteral("a b@x.ru"), false},
                                           AddressCase{"tab", QStringLiteral("a@x\t.ru"), false},
                                           AddressCase{"angle", QStringLiteral("a>@x.ru"), false},
                                           AddressCase{"noAt", QStringLiteral("ivan.example.ru"), false},
                                           AddressCase{"noDomain", QStringLiteral("ivan@"), false},
                                           AddressCase{"noLocal", QStringLiteral("@x.ru"), false},
                                           AddressCase{"emptyLabel", QStringLiteral("a@x..ru"), false},
                                           AddressCase{"hyphenEdge", QStringLiteral("a@-x.ru"), false},
                                           AddressCase{"underscoreDomain", QStringLiteral("a@x_y.ru"), false}),
                         [](const auto &info) { return std::string(info.param.label); });

// The sender is fixed, so the recipient decides whether the checks pass.
OutgoingMessage checkedMessageTo(const QString &recipient) {
  OutgoingMessage message;
  message.account = test::exampleAccount(QStringLiteral("a"), QStringLiteral("me@example.ru"));
  message.to = {MailContact{recipient, std::nullopt}};
  return message;
}

// The refused address is quoted in the error so that the user can find it among several. A message
// with no recipient at all is refused as well.
TEST(OutgoingMessageTest, checkAddressesNamesTheRefusedAddressInRussian) {
  try {
    checkAddresses(checkedMessageTo(QStringLiteral("bad address@x.ru")));
    FAIL() << "no error";
  } catch (const OutgoingMessageError &error) {
    EXPECT_EQ(error.message(), QStringLiteral("Адрес «bad address@x.ru» написан с ошибкой. Исправьте его и отправьте "
                                              "письмо снова."));
  }
  EXPECT_NO_THROW(checkAddresses(checkedMessageTo(QStringLiteral("ok@x.ru"))));
  OutgoingMessage none = checkedMessageTo(QStringLiteral("ok@x.ru"));
  none.to.clear();
  EXPECT_THROW(checkAddresses(none), OutgoingMessageError);
}

// The second withAttachmentData call finds bytes already present and does not read the file again.
// The size is corrected on the first load: it was given as 0 and becomes 5, the length of "first".
TEST(OutgoingMessageTest, readsAttachmentsOnceAndKeepsTheBytesWhenTheFileChanges) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("first");
  file.close();
  OutgoingMessage message = checkedMessageTo(QStringLiteral("ok@x.ru"));
  message.attachments = {OutgoingAttachment{path, QStringLiteral("a.txt"), QStringLiteral("text/plain"), 0}};
  const OutgoingMessage loaded = withAttachmentData(message);
  // Opening with WriteOnly truncates the file, so from here on the disk holds only "second".
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("second");
  file.close();
  EXPECT_EQ(withAttachmentData(loaded).attachments[0].data, QByteArray("first"));
  EXPECT_EQ(loaded.attachments[0].size, 5);
}

TEST(OutgoingMessageTest, refusesMissingFilesAndAttachmentsAboveTheLimit) {
  OutgoingMessage missing = checkedMessageTo(QStringLiteral("ok@x.ru"));
  missing.attachments = {OutgoingAttachment{QStringLiteral("/nonexistent/x.pdf"), QStringLiteral("x.pdf"),
                                            QStringLiteral("application/pdf"), 1}};
  EXPECT_THROW(withAttachmentData(missing), OutgoingMessageError);

  OutgoingMessage large = checkedMessageTo(QStringLiteral("ok@x.ru"));
  // Each half fits on its own, but two of them exceed the limit: for a limit of 10 they would be 6
  // + 6 = 12. The sizes are given as 0, so the refusal has to come from the length of the data,
  // and the empty path shows that bytes already in memory count too.
  const QByteArray half(kMaxAttachmentBytes / 2 + 1, 'x');
  large.attachments = {OutgoingAttachment{{}, QStringLiteral("1"), QStringLiteral("text/plain"), 0, half},
                       OutgoingAttachment{{}, QStringLiteral("2"), QStringLiteral("text/plain"), 0, half}};
  try {
    withAttachmentData(large);
    FAIL() << "no error";
  } catch (const OutgoingMessageError &error) {
    EXPECT_EQ(error.message(), QStringLiteral("Вложения больше 25 МБ. Уберите часть файлов и отправьте снова."));
  }
}

// CR and LF together give one blank, not two. The Unicode line separator U+2028 and the tab are
// replaced as well.
TEST(OutgoingMessageTest, singleLineHeaderTextTurnsLineBreaksIntoOneBlank) {
  EXPECT_EQ(singleLineHeaderText(QStringLiteral("Hi\r\nBcc: x@y.ru")), QStringLiteral("Hi Bcc: x@y.ru"));
  EXPECT_EQ(singleLineHeaderText(QStringLiteral("a\u2028b\tc")), QStringLiteral("a b c"));
}

} // namespace
} // namespace olvik
