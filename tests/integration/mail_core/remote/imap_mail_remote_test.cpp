/*
 * Drives an ImapMailRemote over a live connection to the test IMAP server and checks what it reads
 * and changes there. SetUp connects as a new user and appends six fixture messages, so the order
 * of appending fixes the UIDs that the tests use, and one more message in INBOX gets UID 7. Each
 * remote call is a coroutine, which await runs to its end before the next step. Body tests run the
 * same checks for different size arguments, because the size decides how a message is loaded and
 * the result must not depend on it.
 */
#include "remote/imap_mail_remote.h"

#include "support/engine_fixture.h"

#include <QCryptographicHash>

namespace olvik {
namespace {

using test::await;

// A mailbox of real-looking mail, seeded over APPEND, UIDs 1..6 in this order.
class ImapMailRemoteTest : public ::testing::Test {
protected:
  // These values mirror the order of `files` in SetUp; reordering that list without changing them
  // makes the tests look at the wrong messages.
  enum Uid : qint64 { koi8 = 1, reply = 2, newsletter = 3, inlineImage = 4, attachments = 5, forwarded = 6 };

  void SetUp() override {
    client = test::connectAs(user);
    remote = std::make_unique<ImapMailRemote>(client.get(), false);
    const char *files[] = {"koi8r_plain.eml",       "cp1251_reply_qp.eml",     "newsletter_alternative.eml",
                           "html_inline_image.eml", "attachments_rfc2231.eml", "forwarded_rfc822.eml"};
    for (const char *name : files) {
      // Only the first message starts as read, which gives the seen checks both states. The append
      // goes through the client with explicit flags because the remote's own append stores mail as
      // seen.
      const QList<QByteArray> flags =
          QByteArray(name).startsWith("koi8") ? QList<QByteArray>{"\\Seen"} : QList<QByteArray>{};
      // Each append finishes before the next begins, so the server numbers the messages in list
      // order.
      await(client->append("INBOX", test::mailFixture(name), flags));
    }
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp failed, so the client may still be null here.
    if (client) await(client->closeQuietly());
  }

  // ASSERT macros need a function that returns void, so a missing summary is recorded with
  // ADD_FAILURE and an empty one is returned. The test then goes on and may report further
  // mismatches.
  MailSummary summaryOf(qint64 uid) {
    const QList<MailSummary> list = await(remote->summaries("INBOX", {uid}));
    if (list.size() != 1) {
      ADD_FAILURE() << "no summary for " << uid;
      return {};
    }
    return list.first();
  }

  // GoogleTest makes a new fixture object for each test, so each one logs in under a new name and
  // finds UIDs starting at 1 again.
  const QString user = test::TestServers::uniqueUser("remote");
  // Must stay declared before `remote`, which is built on a raw pointer to it: members are
  // destroyed in reverse order, so the remote goes first.
  std::unique_ptr<ImapClient> client;
  std::unique_ptr<ImapMailRemote> remote;
};

TEST_F(ImapMailRemoteTest, foldersHaveTheirSpecialUseRoles) {
  QMap<QString, MailboxRole> roles;
  // Keyed by path, so neither the order in which the server lists folders nor extra folders
  // matter.
  for (const RemoteFolder &folder : await(remote->folders())) roles.insert(folder.path, folder.role);
  EXPECT_EQ(roles.value("INBOX"), MailboxRole::inbox);
  EXPECT_EQ(roles.value("Sent"), MailboxRole::sent);
  EXPECT_EQ(roles.value("Drafts"), MailboxRole::drafts);
  EXPECT_EQ(roles.value("Junk"), MailboxRole::junk);
  EXPECT_EQ(roles.value("Trash"), MailboxRole::trash);
  EXPECT_EQ(roles.value("Archive"), MailboxRole::archive);
}

TEST_F(ImapMailRemoteTest, statusAndUidQueries) {
  const FolderStatus status = await(remote->status("INBOX"));
  // The server chooses this value, so only its sign is checked; the next UID is known because six
  // messages were appended to a new mailbox.
  EXPECT_GT(status.uidValidity, 0);
  EXPECT_EQ(status.uidNext, 7);
  EXPECT_EQ(status.exists, 6);

  using L = QList<qint64>;
  // The second argument is a count, and the newest UIDs come back in ascending order: 3 out of
  // 1..6 gives 4, 5, 6. A count above the mailbox size gives everything, and 0 gives nothing.
  EXPECT_EQ(await(remote->latestUids("INBOX", 3)), (L{4, 5, 6}));
  EXPECT_EQ(await(remote->latestUids("INBOX", 100)), (L{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(await(remote->latestUids("INBOX", 0)), L{});
  // The lower bound is inclusive here, while uidsBefore excludes its bound: 4 gives 1, 2, 3.
  EXPECT_EQ(await(remote->uidsSince("INBOX", 5)), (L{5, 6}));
  // In an IMAP range `*` means the highest UID and the two ends may come in either order, so 99:*
  // also covers message 6. That UID has to be dropped from the answer because it is below 99.
  EXPECT_EQ(await(remote->uidsSince("INBOX", 99)), L{}) << "the server answers with its last message";
  EXPECT_EQ(await(remote->uidsSince("INBOX", 0)), (L{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(await(remote->uidsBefore("INBOX", 4)), (L{1, 2, 3}));
  EXPECT_EQ(await(remote->uidsBefore("INBOX", 1)), L{});
  // An empty folder must give empty lists and a zero count, not an error.
  EXPECT_EQ(await(remote->latestUids("Drafts", 10)), L{});
  EXPECT_EQ(await(remote->recentRecipients("Drafts", 200)), QList<SentEnvelope>{});
  EXPECT_EQ(await(remote->status("Drafts")).exists, 0);
}

// The figures of the open folder are held, without a server call, until the
// server tells of a message that arrived (here during a later command) or
// another folder is opened; a new status holds the new figures.
TEST_F(ImapMailRemoteTest, heldStatusLastsWhileTheOpenFolderIsUnchanged) {
  EXPECT_FALSE(remote->heldStatus("INBOX")) << "nothing is open yet";
  const FolderStatus opened = await(remote->status("INBOX"));
  EXPECT_EQ(remote->heldStatus("INBOX"), opened);
  EXPECT_FALSE(remote->heldStatus("Drafts"));
  // A read in the same folder that brings no news of arrivals must leave the held figures in
  // place.
  await(remote->summaries("INBOX", {1, 2}));
  EXPECT_EQ(remote->heldStatus("INBOX"), opened);

  // The message arrives through a second connection of the same user, so the remote can learn of
  // it only from the server.
  auto other = test::connectAs(user);
  await(other->append("INBOX", test::mailFixture("koi8r_plain.eml"), {}));
  await(other->closeQuietly());
  // The flags themselves are not used: the command gives the server an occasion to report the new
  // message, which drops the held figures.
  await(remote->flags("INBOX", 1));
  EXPECT_FALSE(remote->heldStatus("INBOX")) << "a message arrived";
  const FolderStatus refreshed = await(remote->status("INBOX"));
  EXPECT_EQ(refreshed.exists, 7);
  EXPECT_EQ(refreshed.uidNext, 8);
  EXPECT_EQ(remote->heldStatus("INBOX"), refreshed);

  // Just one folder's figures are held at a time, so opening Drafts gives up those of INBOX even
  // though nothing changed there.
  await(remote->status("Drafts"));
  EXPECT_FALSE(remote->heldStatus("INBOX")) << "another folder is open";
}

TEST_F(ImapMailRemoteTest, summariesOfRealMail) {
  // The checks below index the result by position, so it has to follow the order of the UIDs asked
  // for.
  const QList<MailSummary> all = await(remote->summaries("INBOX", {1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(all.size(), 6);

  const MailSummary &meeting = all[0];
  EXPECT_EQ(meeting.uid, koi8);
  EXPECT_EQ(meeting.subject, QStringLiteral("Встреча в четверг"));
  EXPECT_EQ(meeting.from, (MailContact{"ivan@petrov.example", QStringLiteral("Иван Петров")}));
  EXPECT_EQ(meeting.to, (QList<MailContact>{{"anna@olvik.test", QStringLiteral("Анна Смирнова")}}));
  EXPECT_EQ(meeting.preview,
            QStringLiteral("Добрый день, Анна! Напоминаю про встречу в четверг в 15:00. Адрес: ул. Ленина, 5."));
  EXPECT_EQ(meeting.messageId, "<meet-20241203@petrov.example>");
  EXPECT_EQ(meeting.threadId, "<meet-20241203@petrov.example>");
  // The expected moment is written in UTC and then converted, which keeps the check independent of
  // the machine's time zone.
  EXPECT_EQ(meeting.date, QDateTime(QDate(2024, 12, 3), QTime(6, 14, 52), Qt::UTC).toLocalTime());
  EXPECT_TRUE(meeting.seen);
  EXPECT_FALSE(meeting.replyTo);
  EXPECT_FALSE(meeting.hasAttachments);
  EXPECT_GT(meeting.size, 500);

  const MailSummary &answer = all[1];
  EXPECT_EQ(answer.subject, QStringLiteral("Re: Встреча в четверг"));
  EXPECT_EQ(answer.from.name, QStringLiteral("Ольга Кузнецова"));
  EXPECT_EQ(answer.preview, QStringLiteral("Анна, спасибо! Буду вовремя."));
  EXPECT_EQ(answer.inReplyTo, "<meet-20241203@petrov.example>");
  // The thread takes its name from the root of the conversation, not from the message replied to,
  // which is why this differs from inReplyTo. A message without ancestors, like the first one,
  // uses its own Message-ID.
  EXPECT_EQ(answer.threadId, "<root-0@petrov.example>");
  // An address without a display name carries nullopt, not an empty string.
  EXPECT_EQ(answer.cc, (QList<MailContact>{{"ivan@petrov.example", "Ivan Petrov"}, {"boss@olvik.test", std::nullopt}}));
  EXPECT_TRUE(answer.signalHeaders.contains("references"));
  EXPECT_FALSE(answer.seen);

  const MailSummary &news = all[2];
  EXPECT_EQ(news.subject, QStringLiteral("Скидки до 50% — только до воскресенья"));
  EXPECT_EQ(news.from, (MailContact{"news@shop.example", QStringLiteral("Магазин «Ромашка»")}));
  EXPECT_EQ(news.replyTo, (MailContact{"support@shop.example", std::nullopt}));
  EXPECT_EQ(news.preview,
            QStringLiteral("Только до воскресенья: скидки до 50% на зимнюю коллекцию. Подробнее на сайте."));
  // Header names are looked up in lower case, however the message spells them.
  EXPECT_EQ(news.signalHeaders.value("list-id"), "<news.shop.example>");
  EXPECT_EQ(news.signalHeaders.value("precedence"), "bulk");
  EXPECT_EQ(news.signalHeaders.value("x-mailgun-tag"), "winter-sale");
  EXPECT_TRUE(news.signalHeaders.contains("list-unsubscribe"));
  EXPECT_TRUE(news.signalHeaders.contains("feedback-id"));

  EXPECT_EQ(all[3].preview, QStringLiteral("Ваш заказ №1042 отправлен. Трек-номер: RA123456789RU"))
      << "HTML only: the hidden pre-header stays out";
  EXPECT_EQ(all[3].signalHeaders.value("auto-submitted"), "auto-generated");
  EXPECT_EQ(all[4].subject, QStringLiteral("Отчёт за ноябрь"));
  EXPECT_TRUE(all[4].hasAttachments);
  EXPECT_EQ(all[4].preview, QStringLiteral("Анна, во вложении отчёт и таблица."));
  EXPECT_TRUE(all[5].hasAttachments);
  EXPECT_EQ(all[5].preview, QStringLiteral("Пересылаю, посмотри.")) << "the forwarded message is not entered";

  // BODY.PEEK left every message as it was.
  const QMap<qint64, FlagState> flags = await(remote->flags("INBOX", 1));
  EXPECT_EQ(flags.size(), 6);
  EXPECT_TRUE(flags.value(koi8).seen);
  EXPECT_FALSE(flags.value(reply).seen);
  EXPECT_FALSE(flags.value(newsletter).seen);
}

TEST_F(ImapMailRemoteTest, bodiesWholeAndPartByPartAgree) {
  // The size is only what the caller states, and it selects the loading path: 2000 fetches the
  // message whole, 0 goes through its structure and fetches the parts. It need not match the
  // fixture's real length.
  for (const qint64 size : {qint64(2000), qint64(0)}) {
    SCOPED_TRACE(size == 0 ? "part by part" : "whole");
    const MailBody meeting = await(remote->body("INBOX", koi8, size));
    ASSERT_TRUE(meeting.plain);
    EXPECT_TRUE(meeting.plain->startsWith(QStringLiteral("Добрый день, Анна!"))) << meeting.plain->toStdString();
    EXPECT_FALSE(meeting.html);
    EXPECT_TRUE(meeting.attachments.isEmpty());

    const MailBody answer = await(remote->body("INBOX", reply, size));
    ASSERT_TRUE(answer.plain);
    EXPECT_TRUE(answer.plain->contains(QStringLiteral("Буду вовремя"))) << "windows-1251 quoted-printable";

    const MailBody news = await(remote->body("INBOX", newsletter, size));
    ASSERT_TRUE(news.html && news.plain);
    EXPECT_TRUE(news.html->contains(QStringLiteral("зимнюю коллекцию")));
    EXPECT_TRUE(news.plain->contains(QStringLiteral("Подробнее на сайте")));

    const MailBody order = await(remote->body("INBOX", inlineImage, size));
    ASSERT_TRUE(order.html);
    EXPECT_TRUE(order.html->contains("cid:logo@olvik.test")) << order.html->toStdString();
    // The HTML refers to two content IDs but the message carries only one of them, so there is one
    // inline part. Its contentId has no angle brackets, matching the form used after "cid:".
    ASSERT_EQ(order.inlineParts.size(), 1);
    EXPECT_EQ(order.inlineParts[0].contentId, "logo@olvik.test");
    EXPECT_EQ(order.inlineParts[0].mediaType, "image/png");
    EXPECT_TRUE(order.inlineParts[0].content.startsWith("\x89PNG"));
    EXPECT_TRUE(order.html->contains("CID:missing@olvik.test")) << "an unknown reference stays as written";

    const MailBody report = await(remote->body("INBOX", attachments, size));
    ASSERT_EQ(report.attachments.size(), 2);
    // The fetchId is the IMAP section number of the part, which attachment() takes later. The text
    // is section 1, so the attachments are 2 and 3, and both loading paths must number them alike.
    EXPECT_EQ(report.attachments[0].fetchId, "2");
    EXPECT_EQ(report.attachments[0].fileName, QStringLiteral("Отчёт.pdf"));
    EXPECT_EQ(report.attachments[0].mediaType, "application/pdf");
    EXPECT_EQ(report.attachments[1].fetchId, "3");
    EXPECT_EQ(report.attachments[1].fileName, QStringLiteral("Таблица ноябрь.csv"));
  }
  // Part by part, sizes come from the structure: base64 shrinks by a quarter.
  const MailBody report = await(remote->body("INBOX", attachments, 0));
  // The structure states 60 encoded octets, and four base64 characters carry three bytes, so 60 *
  // 3 / 4 = 45. That is the exact length of the PDF text in the next test.
  EXPECT_EQ(report.attachments[0].size, 60 * 3 / 4);
}

TEST_F(ImapMailRemoteTest, attachmentBytesAreDecoded) {
  EXPECT_EQ(await(remote->attachment("INBOX", attachments, "2")),
            QByteArray("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"));
  EXPECT_EQ(QString::fromUtf8(await(remote->attachment("INBOX", attachments, "3"))),
            QStringLiteral("сумма;дата\n100;01.11\n"));
  // The message has no section 9. The call throws instead of returning empty bytes, so a caller
  // can tell a missing part from an empty file.
  EXPECT_THROW(await(remote->attachment("INBOX", attachments, "9")), std::runtime_error);
}

TEST_F(ImapMailRemoteTest, largeMessageLoadsPartByPartWithInlineImagesAndAttachments) {
  QByteArray big;
  // The structure is mixed(related(html, gif), data.bin). The related part is therefore section 1,
  // with the HTML at 1.1 and the image at 1.2, and data.bin is section 2, the fetchId expected
  // below.
  big += "From: sender@example.org\r\nTo: anna@olvik.test\r\nSubject: Big\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: multipart/related; boundary=\"b2\"\r\n\r\n--b2\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Смотрите <img src=\"cid:pic@x\"></p>\r\n--b2\r\n"
         "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <pic@x>\r\n\r\n"
         "R0lGODlhAQABAAAAACw=\r\n--b2--\r\n--b1\r\n"
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
  // 240000 bytes become 320000 base64 characters, enough to take the message over kWholeBodyLimit.
  const QByteArray payload(240000, 'z');
  const QByteArray encoded = payload.toBase64();
  // mid() stops at the end of the data, so the last line is shorter: 4210 full lines hold 319960
  // characters and the last one holds 40.
  for (qsizetype i = 0; i < encoded.size(); i += 76) big += encoded.mid(i, 76) + "\r\n";
  big += "--b1--\r\n";
  await(remote->append("INBOX", big));
  const qint64 uid = 7;
  const MailSummary summary = summaryOf(uid);
  // Guards the premise of the test: if the limit were raised above this size, the real size would
  // no longer exercise loading by parts.
  EXPECT_GT(summary.size, ImapMailRemote::kWholeBodyLimit);
  EXPECT_TRUE(summary.seen) << "append stores mail as seen";
  // Taken from the HTML, as there is no plain text: the tags go, the image adds nothing and the
  // space before it is trimmed.
  EXPECT_EQ(summary.preview, QStringLiteral("Смотрите"));

  for (const qint64 size : {summary.size, qint64(0)}) {
    const MailBody body = await(remote->body("INBOX", uid, size));
    ASSERT_TRUE(body.html);
    EXPECT_TRUE(body.html->contains("<img src=\"cid:pic@x\">")) << body.html->toStdString();
    EXPECT_EQ(body.inlineParts,
              (QList<InlinePart>{{"pic@x", "image/gif", QByteArray::fromBase64("R0lGODlhAQABAAAAACw=")}}));
    // The GIF is shown inside the HTML through its content ID, so it must not be listed as an
    // attachment too.
    ASSERT_EQ(body.attachments.size(), 1);
    EXPECT_EQ(body.attachments[0].fileName, "data.bin");
    EXPECT_EQ(body.attachments[0].fetchId, "2");
  }
  EXPECT_EQ(await(remote->attachment("INBOX", uid, "2")), payload);
}

// A PNG's signature and header declaring its size, padded to `bytes`.
QByteArray pngOf(quint32 width, quint32 height, qsizetype bytes) {
  // The length is given because the literal contains zero bytes; without it the array would end
  // after the 8-byte signature.
  QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores numbers with the highest byte first: 20000 is 0x4E20 and is written as 00 00 4E 20.
  for (const quint32 v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += char(v >> shift);
  // The header takes 16 + 8 = 24 bytes, so `bytes` must be at least 24 for the result to have that
  // length. The padding is no real image data; only the declared dimensions mean anything.
  return png + QByteArray(bytes - png.size() - 0, '\x08');
}

// Cuts the encoded data into lines of 76 characters, the MIME maximum. The last line ends with
// CRLF too, so a boundary can follow directly.
QByteArray base64Lines(const QByteArray &bytes) {
  QByteArray out;
  const QByteArray encoded = bytes.toBase64();
  for (qsizetype i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
  return out;
}

TEST_F(ImapMailRemoteTest, inlinePicturesAreKeptOnceAndBoundedInDecodedSize) {
  // The logo is heavy in bytes but small in pixels. The other pictures are the opposite: 60 and
  // 200 bytes that declare 20000 x 20000, or 400 million pixels. A check on byte counts would let
  // those through, so the declared dimensions must be what counts.
  const QByteArray logo = pngOf(64, 64, 100'000);
  QByteArray html = "<p>" + QByteArray(12, 'x') + "</p><img src=\"data:image/png;base64," +
                    pngOf(20000, 20000, 60).toBase64() + "\"><img src=\"cid:huge@x\">";
  for (int i = 0; i < 1000; ++i) html += "<img src=\"cid:logo@x\">";
  // The HTML is a single line of more than 22000 characters, so it travels as base64 to keep the
  // message's lines short.
  QByteArray message =
      "From: sender@example.org\r\nTo: anna@olvik.test\r\nSubject: Pictures\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b2\"\r\n\r\n--b2\r\n"
      "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(html) +
      "--b2\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <logo@x>\r\n\r\n" +
      base64Lines(logo) +
      "--b2\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <huge@x>\r\n\r\n" +
      base64Lines(pngOf(20000, 20000, 200)) + "--b2--\r\n";
  await(remote->append("INBOX", message));
  const qint64 uid = 7;
  const MailSummary summary = summaryOf(uid);
  for (const qint64 size : {summary.size, qint64(0)}) {
    SCOPED_TRACE(size == 0 ? "part by part" : "whole");
    const MailBody body = await(remote->body("INBOX", uid, size));
    ASSERT_TRUE(body.html);
    // The picture is kept once, whatever the number of its uses.
    EXPECT_EQ(body.html->count(QStringLiteral("<img src=\"cid:logo@x\">")), 1000);
    // A thousand references of 22 characters make 22000, so the text fits under this bound only if
    // the 100000-byte logo is not copied into it even once.
    EXPECT_LT(body.html->size(), 30'000);
    ASSERT_EQ(body.inlineParts.size(), 1);
    EXPECT_EQ(body.inlineParts[0].contentId, "logo@x");
    EXPECT_EQ(body.inlineParts[0].content, logo);
    // Neither 20000 x 20000 picture reaches the view.
    EXPECT_TRUE(body.html->contains(QStringLiteral("<img src=\"data:,\">")));
    // The two oversized pictures end differently: the embedded one is replaced by an empty data
    // URL, while the cid reference stays in the text with no inline part to resolve it.
    EXPECT_TRUE(body.html->contains(QStringLiteral("cid:huge@x")));
  }
}

TEST_F(ImapMailRemoteTest, flagsSearchAndMessageIds) {
  await(remote->setFlag("INBOX", {reply, newsletter}, MailFlag::flagged, true));
  await(remote->setFlag("INBOX", {reply}, MailFlag::seen, true));
  // An empty UID list must change nothing; the check of `reply` below shows that its seen flag
  // survived.
  await(remote->setFlag("INBOX", {}, MailFlag::seen, false));
  QMap<qint64, FlagState> flags = await(remote->flags("INBOX", 2));
  EXPECT_EQ(flags.keys(), (QList<qint64>{2, 3, 4, 5, 6}));
  // The first value is seen and the second flagged: `reply` got both, `newsletter` only the
  // second.
  EXPECT_EQ(flags.value(reply), (FlagState{true, true, false}));
  EXPECT_EQ(flags.value(newsletter), (FlagState{false, true, false}));
  await(remote->setFlag("INBOX", {newsletter}, MailFlag::flagged, false));
  await(remote->setFlag("INBOX", {forwarded}, MailFlag::answered, true));
  flags = await(remote->flags("INBOX", 3));
  EXPECT_FALSE(flags.value(newsletter).flagged);
  EXPECT_TRUE(flags.value(forwarded).answered);

  // The word is found in both messages although one is stored in KOI8-R and the other in
  // windows-1251.
  EXPECT_EQ(await(remote->searchText("INBOX", QStringLiteral("четверг"))), (QList<qint64>{koi8, reply}));
  EXPECT_EQ(await(remote->searchText("INBOX", QStringLiteral("зимнюю коллекцию"))), (QList<qint64>{newsletter}));
  EXPECT_EQ(await(remote->searchText("INBOX", "shop.example")), (QList<qint64>{newsletter}));
  // A quote and a backslash are special inside an IMAP quoted string, so they must be passed on as
  // plain text. The right answer is no match, not a failed command.
  EXPECT_EQ(await(remote->searchText("INBOX", R"(a"b\c)")), QList<qint64>{});

  EXPECT_TRUE(await(remote->containsMessageId("INBOX", "<report-11@company.example>")));
  EXPECT_TRUE(await(remote->containsMessageId("INBOX", "\"<report-11@company.example>\"")));
  EXPECT_FALSE(await(remote->containsMessageId("INBOX", "<nope@company.example>")));
  // A line break would end the IMAP command and start another. The whole string must count as an
  // ID that is not found, and the status below confirms that INBOX still has its six messages.
  EXPECT_FALSE(await(remote->containsMessageId("INBOX", "<x@y>\r\nA999 DELETE INBOX")));
  EXPECT_EQ(await(remote->status("INBOX")).exists, 6);
}

TEST_F(ImapMailRemoteTest, moveDeleteAppendAndRecipients) {
  await(remote->move("INBOX", {koi8, attachments}, "Archive"));
  // UIDs do not shift when others leave: without 1 and 5 the rest keep 2, 3, 4 and 6.
  EXPECT_EQ(await(remote->uidsSince("INBOX", 1)), (QList<qint64>{2, 3, 4, 6}));
  EXPECT_EQ(await(remote->status("Archive")).exists, 2);
  await(remote->deleteForever("INBOX", {reply}));
  // An empty list must delete nothing, as the next check confirms.
  await(remote->deleteForever("INBOX", {}));
  EXPECT_EQ(await(remote->uidsSince("INBOX", 1)), (QList<qint64>{3, 4, 6}));

  await(remote->append("Sent", test::mailFixture("cp1251_reply_qp.eml")));
  const QList<SentEnvelope> sent = await(remote->recentRecipients("Sent", 200));
  ASSERT_EQ(sent.size(), 1);
  // The addressee of To comes first, followed by the two from Cc in header order.
  EXPECT_EQ(sent[0].recipients, (QList<MailContact>{{"anna@olvik.test", std::nullopt},
                                                    {"ivan@petrov.example", "Ivan Petrov"},
                                                    {"boss@olvik.test", std::nullopt}}));
  EXPECT_EQ(sent[0].date, QDateTime(QDate(2024, 12, 3), QTime(7, 2, 11), Qt::UTC).toLocalTime());
  EXPECT_TRUE(await(remote->flags("Sent", 1)).value(1).seen);
  EXPECT_TRUE(await(remote->containsMessageId("Sent", "<reply-1@kuznetsova.example>")));
}

} // namespace
} // namespace olvik
