#include "mime/mime_builder.h"
#include "mime/mime_header.h"
#include "mime/mime_message.h"

#include <QStringEncoder>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct HeaderRow {
  const char *raw;
  const char16_t *expected;
};

class DecodeHeaderText : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(DecodeHeaderText, decodesEncodedWordsAndRawBytes) {
  EXPECT_EQ(decodeHeaderText(GetParam().raw), QString::fromUtf16(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeHeaderText,
    ::testing::Values(HeaderRow{"plain ascii", u"plain ascii"},
                      HeaderRow{"=?utf-8?B?0J/RgNC40LLQtdGC?=", u"Привет"},
                      HeaderRow{"=?UTF-8?Q?=D0=9F=D1=80=D0=B8_=D0=BC=D0=B8=D1=80?=", u"При мир"},
                      HeaderRow{"=?koi8-r?B?8NLJ18XU?= world", u"Привет world"},
                      HeaderRow{"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?= =?windows-1251?Q?!?=", u"Привет!"},
                      HeaderRow{"\xd0\x9f\xd1\x80\xd0\xb8", u"При"}, // raw UTF-8
                      HeaderRow{"caf\xe9", u"café"})); // raw Latin-1

TEST(MimeHeaderTest, joinsRfc2231ContinuationsAndCharsets) {
  const QList<MimeParameter> decoded = decodeMimeParameters({
      {"NAME", "fallback.pdf"},
      {"filename*0*", "windows-1251''%CE%F2%F7"},
      {"filename*1*", "%E5%F2"},
      {"filename*2", ".pdf"},
      {"title*", "utf-8'ru'%D0%90%20b"},
      {"name", "second wins not"},
  });
  ASSERT_EQ(decoded.size(), 3);
  EXPECT_EQ(decoded[0], (MimeParameter{"name", QStringLiteral("fallback.pdf")}));
  EXPECT_EQ(decoded[1], (MimeParameter{"filename", QStringLiteral("Отчет.pdf")}));
  EXPECT_EQ(decoded[2], (MimeParameter{"title", QStringLiteral("А b")}));
}

TEST(MimeHeaderTest, parsesAddressListsWithGroupsAndEncodedNames) {
  const QList<MailAddress> list = parseAddressList(
      "\"Doe, John\" <john@x.org>, =?utf-8?B?0JDQvdC90LA=?= <anna@y.ru>, team: a@b.c, d@e.f;, bare@z.io");
  EXPECT_EQ(list, (QList<MailAddress>{{QStringLiteral("Doe, John"), QStringLiteral("john@x.org")},
                                      {QStringLiteral("Анна"), QStringLiteral("anna@y.ru")},
                                      {QString(), QStringLiteral("a@b.c")},
                                      {QString(), QStringLiteral("d@e.f")},
                                      {QString(), QStringLiteral("bare@z.io")}}));
  EXPECT_TRUE(parseAddressList("").isEmpty());
  EXPECT_EQ(parseAddressList(formatAddress({QStringLiteral("Иван \"И\""), QStringLiteral("ivan@x.ru")})),
            (QList<MailAddress>{{QStringLiteral("Иван \"И\""), QStringLiteral("ivan@x.ru")}}));
}

TEST(MimeHeaderTest, parsesMailAndInternalDates) {
  const QDateTime expected(QDate(2003, 7, 1), QTime(8, 52, 37), Qt::UTC);
  EXPECT_EQ(parseMailDate("Tue, 1 Jul 2003 10:52:37 +0200").toUTC(), expected);
  EXPECT_EQ(parseMailDate("1 Jul 2003 10:52:37 +0200").toUTC(), expected);
  EXPECT_EQ(parseMailDate(" 1-Jul-2003 10:52:37 +0200").toUTC(), expected);
  EXPECT_EQ(parseMailDate("01-Jul-2003 03:52:37 -0500").toUTC(), expected);
  EXPECT_EQ(parseMailDate("01-Jul-2003 10:52:37 +0200").offsetFromUtc(), 7200);
  EXPECT_FALSE(parseMailDate("not a date").isValid());
  EXPECT_FALSE(parseMailDate("").isValid());
}

TEST(MimeHeaderTest, decodesNamedCharsets) {
  EXPECT_EQ(decodeCharset("\xf0\xd2\xc9", "KOI8-R"), QStringLiteral("При"));
  EXPECT_EQ(decodeCharset("\xcf\xf0\xe8", "\"windows-1251\""), QStringLiteral("При"));
  EXPECT_EQ(decodeCharset("ok", "us-ascii"), QStringLiteral("ok"));
  EXPECT_FALSE(decodeCharset("x", "no-such-charset-at-all"));
}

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
  EXPECT_EQ(m.cc(), (QList<MailAddress>{{QString(), QStringLiteral("d@e.f")}}));
  EXPECT_EQ(m.messageId(), QStringLiteral("<mid-1@example.ru>"));
  EXPECT_EQ(m.inReplyTo(), QStringLiteral("<parent@x.org>"));
  EXPECT_EQ(m.references(), QStringLiteral("<root@x.org> <parent@x.org>"));
  EXPECT_EQ(m.header("list-id"), QStringLiteral("<news.example.ru>"));
  EXPECT_EQ(m.date().toUTC(), QDateTime(QDate(2025, 7, 7), QTime(7, 11, 12), Qt::UTC));
  EXPECT_EQ(m.plainText(), QStringLiteral("Привет"));
  EXPECT_EQ(m.htmlText(), QStringLiteral("<p>Привет<img src=\"cid:logo@x\"></p>"));

  ASSERT_EQ(m.parts().size(), 4);
  EXPECT_EQ(m.parts()[0].section, "1.1.1");
  EXPECT_EQ(m.parts()[1].section, "1.1.2");
  const MimePart *logo = m.partByContentId(u"<logo@x>");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->section, "1.2");
  EXPECT_EQ(logo->mediaType, "image/png");
  EXPECT_EQ(logo->content, QByteArray::fromBase64("iVBORw0KGgo="));
  EXPECT_FALSE(logo->isAttachment);

  const QList<MimePart> attachments = m.attachments();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(attachments[0].section, "2");
  EXPECT_EQ(attachments[0].fileName, QStringLiteral("Отчёт.pdf"));
  EXPECT_EQ(attachments[0].mediaType, "application/pdf");
  EXPECT_EQ(attachments[0].dispositionSize, 5);
  EXPECT_EQ(attachments[0].content, "%PDF-");
}

TEST(MimeMessageTest, singlePartBodyIsSectionOneAndJunkNeverThrows) {
  const MimeMessage m = MimeMessage::parse("Subject: hi\r\n\r\nJust text\r\n");
  ASSERT_EQ(m.parts().size(), 1);
  EXPECT_EQ(m.parts()[0].section, "1");
  EXPECT_EQ(m.plainText(), QStringLiteral("Just text\r\n"));
  const MimeMessage junk = MimeMessage::parse(QByteArray("\0\xff\r\n--\r\n", 7));
  EXPECT_FALSE(junk.htmlText());
}

TEST(MimeBuilderTest, buildsAMessageThatParsesBackWithEncodedHeadersAndBase64Attachments) {
  MimeDraft draft;
  draft.from = {QStringLiteral("Анна Петрова"), QStringLiteral("anna@example.ru")};
  draft.to = {{QStringLiteral("Bob"), QStringLiteral("bob@x.org")}};
  draft.cc = {{QString(), QStringLiteral("carol@y.org")}};
  draft.bcc = {{QString(), QStringLiteral("hidden@z.org")}};
  draft.subject = QStringLiteral("Отчёт за июль");
  draft.text = QStringLiteral("Привет!\n.строка с точкой\nКонец");
  draft.inReplyTo = QStringLiteral("<parent@x.org>");
  draft.references = QStringLiteral("<root@x.org> <parent@x.org>");
  draft.attachments = {{QStringLiteral("Отчёт.pdf"), "application/pdf", QByteArray(3000, '\xab')}};
  draft.date = QDateTime(QDate(2025, 7, 7), QTime(10, 0), QTimeZone(3 * 3600));
  const BuiltMessage built = buildMimeMessage(draft);

  EXPECT_TRUE(built.messageId.startsWith(QLatin1Char('<')));
  EXPECT_TRUE(built.messageId.endsWith(QStringLiteral("@example.ru>")));
  for (qsizetype i = built.bytes.indexOf('\n'); i >= 0; i = built.bytes.indexOf('\n', i + 1))
    ASSERT_EQ(built.bytes[i - 1], '\r') << "bare LF at " << i;
  for (const char c : built.bytesWithoutBcc) ASSERT_LT(static_cast<unsigned char>(c), 0x80u); // 7-bit clean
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
  EXPECT_EQ(QString(*back.plainText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), draft.text);
  const QList<MimePart> attachments = back.attachments();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(attachments[0].fileName, QStringLiteral("Отчёт.pdf"));
  EXPECT_EQ(attachments[0].encoding, "base64");
  EXPECT_EQ(attachments[0].dispositionSize, 3000);
  EXPECT_EQ(attachments[0].content, draft.attachments[0].data);
}

TEST(MimeBuilderTest, refusesLineBreaksInHeaderValues) {
  MimeDraft draft;
  draft.from = {QString(), QStringLiteral("a@b.c")};
  draft.subject = QStringLiteral("x\r\nBcc: victim@x.org");
  EXPECT_THROW(buildMimeMessage(draft), std::invalid_argument);
  draft.subject.clear();
  draft.to = {{QStringLiteral("n\n"), QStringLiteral("b@c.d")}};
  EXPECT_THROW(buildMimeMessage(draft), std::invalid_argument);
}

} // namespace
} // namespace olvik
