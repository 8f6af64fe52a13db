/*
 * Drives the compose screen's controller without any UI, from the request that opens it to the
 * message it hands over. A request is turned into prefilled fields, the test edits them, and
 * send() checks them, has the outbox read the files and then passes the message on. The harness
 * plays both the outbox and the notices, so a test can compare what was sent with what the user
 * was told. Reading files, taking photos and downloading attachments are asynchronous, and tests
 * that hold such work back wait for a condition before they check the result.
 */
#include "features/compose/presentation/compose_controller.h"

#include "features/compose/presentation/compose_prefill.h"
#include "features/mail/data/message_content.h"
#include "shared/domain/formatters.h"
#include "support/fake_pairing.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace olvik {
namespace {

using test::exampleAccount;
using test::waitUntil;

MailContact contact(const char *email, std::optional<QString> name = std::nullopt) {
  return MailContact{QString::fromUtf8(email), std::move(name)};
}

// Keeps order and duplicates, so comparing the result also checks both.
QStringList emails(const QList<MailContact> &contacts) {
  QStringList result;
  for (const MailContact &c : contacts) result << c.email;
  return result;
}

// The recipients are chosen for the reply-all rules: the own address stands in both To and Cc, one
// address repeats in another case, and another repeats exactly. summary.replyTo is left unset, so
// a reply falls back to the sender.
MessageItem sourceMessage() {
  MessageItem item;
  item.ref = MessageRef{QStringLiteral("acc-1"), QStringLiteral("INBOX"), 42};
  item.summary.uid = 42;
  item.summary.messageId = QStringLiteral("<m42@x.ru>");
  item.summary.from = contact("boss@corp.ru", QStringLiteral("Борис"));
  item.summary.to = {contact("me@mail.ru"), contact("anna@x.ru"), contact("ANNA@x.ru"), contact("oleg@x.ru")};
  item.summary.cc = {contact("me@mail.ru"), contact("ira@x.ru"), contact("ira@x.ru")};
  item.summary.subject = QStringLiteral("Отчёт");
  item.summary.date = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
  return item;
}

// The signature has three states. nullopt gives the standard one built around senderName, an empty
// string gives none, and other text is used as it stands.
EmailAccount account(const char *id, const char *email, std::optional<QString> signature = std::nullopt) {
  EmailAccount account = exampleAccount(QString::fromUtf8(id), QString::fromUtf8(email));
  account.senderName = QStringLiteral("Мария");
  account.signature = std::move(signature);
  return account;
}

// The services of one screen, recording what it sent and said. The outbox
// reads at once unless a test scripts `reading`, and takes every message
// unless it is told `refusal`.
struct Harness : MessageOutbox, Notices {
  QList<OutgoingMessage> sent;
  QStringList said;
  // A lambda coroutine reaches its captures through the lambda object stored here, so this must
  // not be replaced while a read is still running.
  std::function<QCoro::Task<OutgoingMessage>(OutgoingMessage)> reading;
  QString refusal;
  // A test that needs downloads sets content before it calls open().
  ComposeController::Services services;

  explicit Harness(QList<EmailAccount> accounts = {account("acc-1", "me@mail.ru")}) {
    services.accounts = std::move(accounts);
    services.outbox = this;
    services.notices = this;
  }
  // services points back at this object, so a copy would go on recording into the original.
  Harness(const Harness &) = delete;
  Harness &operator=(const Harness &) = delete;

  // A refusal is thrown before anything is recorded, so sent holds accepted messages only. The
  // number returned is the count so far, starting at 1.
  int send(OutgoingMessage message) override {
    if (!refusal.isEmpty()) throw OutgoingMessageError(refusal);
    sent.append(std::move(message));
    return int(sent.size());
  }
  QCoro::Task<OutgoingMessage> read(OutgoingMessage message) override {
    if (reading) return reading(std::move(message));
    return readAtOnce(std::move(message));
  }
  // A QCoro task starts running when it is called, and this one never suspends, so it is finished
  // by the time the controller awaits it. That is why many tests can look at sent directly after
  // send().
  static QCoro::Task<OutgoingMessage> readAtOnce(OutgoingMessage message) { co_return message; }
  void say(const QString &text) override { said.append(text); }
  // The screen keeps using this harness, so declare the harness first; it is then destroyed after
  // the screen.
  std::unique_ptr<ComposeController> open(ComposeRequest request) {
    return std::make_unique<ComposeController>(services, std::move(request));
  }
};

// Case, leading blanks and blanks before the colon do not matter, and a subject that already has
// the prefix comes back unchanged. The word must match in full: "Ref:" is not "Re", and "Fw:" is
// not "Fwd", so both get a prefix.
TEST(ComposePrefill, aPrefixIsAddedOnlyWhenTheSubjectDoesNotStartWithThatWordAndAColon) {
  struct Row {
    const char *prefix;
    const char *subject;
    const char *expected;
  };
  const Row rows[] = {
      {"Re", "re :x", "re :x"},       {"Re", "  RE: x", "  RE: x"},   {"Re", "x", "Re: x"},
      {"Re", "Ref: x", "Re: Ref: x"}, {"Re", "Fwd: x", "Re: Fwd: x"}, {"Re", "", "Re: "},
      {"Fwd", "Fwd: x", "Fwd: x"},    {"Fwd", "fwd:x", "fwd:x"},      {"Fwd", "Fw: x", "Fwd: Fw: x"},
      {"Fwd", "Re: x", "Fwd: Re: x"},
  };
  for (const Row &row : rows)
    EXPECT_EQ(prefixedSubject(QString::fromUtf8(row.prefix), QString::fromUtf8(row.subject)),
              QString::fromUtf8(row.expected))
        << row.prefix << " / " << row.subject;
}

// Only the part after the last dot counts, so "archive.tar.gz" is looked up as gz. An extension
// without an entry, or no extension at all, gives application/octet-stream.
TEST(ComposePrefill, mediaTypesFollowTheLowerCasedExtension) {
  EXPECT_EQ(guessMediaType(QStringLiteral("Фото.JPEG")), QStringLiteral("image/jpeg"));
  EXPECT_EQ(guessMediaType(QStringLiteral("a.docx")),
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
  EXPECT_EQ(guessMediaType(QStringLiteral("archive.tar.gz")), QStringLiteral("application/octet-stream"));
  EXPECT_EQ(guessMediaType(QStringLiteral("README")), QStringLiteral("application/octet-stream"));
}

TEST(ComposeController, replyAllLeavesOutTheOwnAddressAndListsEveryOtherAddressOnce) {
  Harness harness;
  ComposeRequest request;
  request.mode = ComposeMode::replyAll;
  request.source = sourceMessage();
  request.accountId = QStringLiteral("acc-1");
  auto screen = harness.open(request);
  EXPECT_EQ(emails(screen->to()->contacts()), (QStringList{"boss@corp.ru", "anna@x.ru", "oleg@x.ru"}));
  EXPECT_EQ(emails(screen->cc()->contacts()), QStringList{"ira@x.ru"});
  EXPECT_TRUE(screen->copiesShown());
  EXPECT_EQ(screen->subject(), QStringLiteral("Re: Отчёт"));
  EXPECT_EQ(screen->title(), QStringLiteral("Ответ"));
  EXPECT_TRUE(screen->focusBodyFirst());
}

// The quote goes below the signature, so the user types at the top. Blank space around the whole
// text is removed first, which leaves two lines, and each gets its own "> ". Prefilled text is the
// starting state, hence dirty() is false.
TEST(ComposeController, aReplyGoesToReplyToElseTheSenderAndQuotesEveryLine) {
  Harness harness;
  ComposeRequest request;
  request.mode = ComposeMode::reply;
  MessageItem source = sourceMessage();
  source.summary.replyTo = contact("list@x.ru");
  request.source = source;
  request.quotedText = QStringLiteral("\n  Привет\nкак дела  \n\n");
  auto screen = harness.open(request);
  EXPECT_EQ(emails(screen->to()->contacts()), QStringList{"list@x.ru"});
  EXPECT_TRUE(screen->cc()->contacts().isEmpty());
  const QString header = fullMailDate(source.summary.date) + QStringLiteral(", Борис <boss@corp.ru> написал(а):");
  EXPECT_EQ(screen->body(), QStringLiteral("\n\nС уважением,\nМария\n\nОтправлено из Olvik\n\n") + header +
                                QStringLiteral("\n> Привет\n> как дела"));
  EXPECT_FALSE(screen->dirty());
}

// A missing quote and one made of blanks only give the same result. With an empty signature the
// header follows the two opening line breaks directly.
TEST(ComposeController, aReplyWithAnEmptyQuoteEndsWithTheHeaderAndAnEmptyQuotedLine) {
  for (const std::optional<QString> &quote :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("  \n"))}) {
    Harness harness({account("acc-1", "me@mail.ru", QString())});
    ComposeRequest request;
    request.mode = ComposeMode::reply;
    request.source = sourceMessage();
    request.quotedText = quote;
    auto screen = harness.open(request);
    EXPECT_EQ(screen->body(), QStringLiteral("\n\n") + fullMailDate(sourceMessage().summary.date) +
                                  QStringLiteral(", Борис <boss@corp.ru> написал(а):\n> "));
  }
}

// The source's recipients appear only in the header text, where they are listed as they were, with
// the own address and the repeated one. The To field takes just what the request brings. The
// forwarded text is trimmed but gets no "> " marks.
TEST(ComposeController, aForwardCarriesTheOriginalHeaderAndKeepsTheRequestsRecipients) {
  Harness harness({account("acc-1", "me@mail.ru", QString())});
  ComposeRequest request;
  request.mode = ComposeMode::forward;
  request.source = sourceMessage();
  request.quotedText = QStringLiteral(" Текст \n");
  request.to = {contact("x@y.ru")};
  auto screen = harness.open(request);
  EXPECT_EQ(screen->title(), QStringLiteral("Пересылка"));
  EXPECT_EQ(screen->subject(), QStringLiteral("Fwd: Отчёт"));
  EXPECT_EQ(emails(screen->to()->contacts()), QStringList{"x@y.ru"});
  EXPECT_EQ(screen->body(),
            QStringLiteral("\n\n---------- Пересланное письмо ----------\nОт: Борис <boss@corp.ru>\nДата: ") +
                fullMailDate(sourceMessage().summary.date) +
                QStringLiteral("\nТема: Отчёт\nКому: me@mail.ru, anna@x.ru, ANNA@x.ru, oleg@x.ru\n\nТекст"));
}

// A Bcc alone is enough to open the copy fields, since a hidden recipient would otherwise go
// unnoticed. The link's text is placed above the signature, and because all of it was prefilled,
// leaving asks nothing.
TEST(ComposeController, aMailtoRequestWithBccShowsTheCopiesAndClosesWithoutAQuestion) {
  Harness harness;
  auto screen =
      harness.open(ComposeRequest::mailto(QUrl(QStringLiteral("mailto:a@x.ru?bcc=b@x.ru&subject=Hi&body=Text"))));
  EXPECT_TRUE(screen->copiesShown());
  EXPECT_EQ(emails(screen->bcc()->contacts()), QStringList{"b@x.ru"});
  EXPECT_EQ(screen->subject(), QStringLiteral("Hi"));
  EXPECT_TRUE(screen->body().startsWith(QStringLiteral("Text\n\nС уважением,")));
  QSignalSpy asked(screen.get(), &ComposeController::askDiscard);
  QSignalSpy left(screen.get(), &ComposeController::leave);
  screen->requestLeave();
  EXPECT_EQ(asked.count(), 0);
  EXPECT_EQ(left.count(), 1);
}

// Swapping the signature under an untouched body also moves the state that dirty() compares with,
// so the screen can still close without a question. The caret signal fires because the whole body
// text was replaced.
TEST(ComposeController, switchingAccountsSwapsTheSignatureAndAnUntouchedBodyStaysUnchanged) {
  Harness harness({account("acc-1", "me@mail.ru"), account("acc-2", "work@corp.ru", QStringLiteral("Отдел продаж"))});
  auto screen = harness.open(ComposeRequest{});
  QSignalSpy caret(screen.get(), &ComposeController::bodyCaretToStart);
  screen->switchAccount(1);
  EXPECT_EQ(screen->account()->id, QStringLiteral("acc-2"));
  EXPECT_EQ(screen->body(), QStringLiteral("\n\nОтдел продаж"));
  EXPECT_EQ(caret.count(), 1);
  EXPECT_FALSE(screen->dirty());

  // Typed text stays; the signature under it changes, and the change counts.
  screen->setBody(QStringLiteral("Привет") + screen->body());
  screen->switchAccount(0);
  EXPECT_EQ(screen->body(), QStringLiteral("Привет\n\nС уважением,\nМария\n\nОтправлено из Olvik"));
  EXPECT_TRUE(screen->dirty());
}

// Switching replaces a signature that is in the body but does not insert one. The second account
// has the standard signature, yet the body stays empty because there was nothing to replace.
TEST(ComposeController, anAccountWithoutSignatureLeavesTheBodyAlone) {
  Harness harness({account("acc-1", "me@mail.ru", QString()), account("acc-2", "work@corp.ru")});
  auto screen = harness.open(ComposeRequest{});
  screen->switchAccount(1);
  EXPECT_EQ(screen->body(), QString());
}

// One fake plays both camera services, and it is declared before the screen so that it outlives
// it.
TEST(ComposeController, theCameraRowFollowsTheCameraAndAPhotoIsAttachedAsJpeg) {
  QTemporaryDir dir;
  const QString photo = dir.filePath(QStringLiteral("Фото 2026-03-05 14-07-00.jpg"));
  QFile file(photo);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Four raw bytes and the four letters of "jpeg" make the size of 8 checked below.
  file.write("\xFF\xD8\xFF\xE0jpeg");
  file.close();
  test::FakeCamera camera;
  camera.photo = photo;
  Harness harness;
  auto screen = harness.open(ComposeRequest{});
  EXPECT_FALSE(screen->cameraAvailable()); // no camera services: no row
  screen->setCamera(&camera, &camera);
  EXPECT_TRUE(screen->cameraAvailable());
  QSignalSpy cameraChanged(screen.get(), &ComposeController::cameraChanged);
  camera.setPresent(false);
  EXPECT_EQ(cameraChanged.count(), 1);
  EXPECT_FALSE(screen->cameraAvailable());
  // Without a camera the call returns before it reaches the service, so the shot counter stays at
  // 0.
  screen->takePhoto();
  EXPECT_EQ(camera.shots, 0);

  camera.setPresent(true);
  screen->takePhoto();
  ASSERT_TRUE(test::waitUntil([&] { return screen->attachments().size() == 1; }));
  EXPECT_EQ(screen->attachments().first().name, QStringLiteral("Фото 2026-03-05 14-07-00.jpg"));
  EXPECT_EQ(screen->attachments().first().mediaType, QStringLiteral("image/jpeg"));
  EXPECT_EQ(screen->attachments().first().size, 8);
  EXPECT_TRUE(screen->dirty());

  camera.photo.reset(); // cancelled: nothing added
  screen->takePhoto();
  camera.fails = true;
  screen->takePhoto();
  // A single notice after two calls shows that the cancelled shot said nothing and only the failed
  // one did.
  ASSERT_TRUE(test::waitUntil([&] { return harness.said.size() == 1; }));
  EXPECT_EQ(harness.said.first(), QStringLiteral("Камера недоступна."));
  EXPECT_EQ(screen->attachments().size(), 1);
}

TEST(ComposeController, pickingAFileAndRemovingItStillAsksBeforeClosing) {
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("Отчёт.PDF")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12345");
  file.close();
  Harness harness;
  auto screen = harness.open(ComposeRequest{});
  // The second file does not exist; it is skipped and the first is still added.
  screen->addFiles(
      {QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt")))});
  ASSERT_EQ(screen->attachments().size(), 1);
  EXPECT_EQ(screen->attachments().first().name, QStringLiteral("Отчёт.PDF"));
  EXPECT_EQ(screen->attachments().first().mediaType, QStringLiteral("application/pdf"));
  EXPECT_EQ(screen->attachments().first().size, 5);
  EXPECT_EQ(screen->attachmentList().first().toMap().value("label").toString(), QStringLiteral("Отчёт.PDF · 5 Б"));
  // The list is now as empty as at the start, but having touched the attachments is remembered, so
  // leaving has to ask.
  screen->removeAttachment(0);
  QSignalSpy asked(screen.get(), &ComposeController::askDiscard);
  QSignalSpy left(screen.get(), &ComposeController::leave);
  screen->requestLeave();
  EXPECT_EQ(asked.count(), 1);
  EXPECT_EQ(left.count(), 0);
  // discard() is the answer to that question and leaves without asking again.
  screen->discard();
  EXPECT_EQ(left.count(), 1);
}

// Removing one address and adding another leaves one recipient, as at the opening, and dirty()
// stays false. The next address makes two and counts as a change. The comma at the end of the text
// is what turns typed text into a contact.
TEST(ComposeController, aReplacedRecipientAloneDoesNotCountAsAChange) {
  Harness harness;
  ComposeRequest request;
  request.to = {contact("a@x.ru")};
  auto screen = harness.open(request);
  screen->to()->removeAddress(QStringLiteral("a@x.ru"));
  screen->to()->setText(QStringLiteral("b@x.ru,"));
  EXPECT_FALSE(screen->dirty());
  screen->to()->setText(QStringLiteral("c@x.ru,"));
  EXPECT_TRUE(screen->dirty());
}

// Checks run in a fixed order and the first that fails ends the attempt, so the user gets one
// message at a time.
TEST(ComposeController, sendingChecksTypedAndPrefilledAddressesThenTheRecipientsThenTheSubject) {
  Harness harness;
  auto screen = harness.open(ComposeRequest{});
  screen->send();
  EXPECT_EQ(harness.said, QStringList{"Добавьте адресата"});

  // There is no valid recipient here either, yet the notice is about the faulty address, because
  // that check comes first. The text stays in the field to be corrected.
  screen->to()->setText(QStringLiteral("anna@x"));
  screen->send();
  EXPECT_EQ(harness.said.last(), QStringLiteral("Проверьте адрес — в нём ошибка"));
  EXPECT_EQ(screen->to()->text(), QStringLiteral("anna@x"));

  // A hidden Cc field counts as committed, whatever it holds.
  screen->to()->setText(QStringLiteral("anna@x.ru"));
  screen->cc()->setText(QStringLiteral("nonsense"));
  QSignalSpy noSubject(screen.get(), &ComposeController::askNoSubject);
  screen->send();
  EXPECT_EQ(noSubject.count(), 1);
  EXPECT_EQ(emails(screen->to()->contacts()), QStringList{"anna@x.ru"});
  EXPECT_TRUE(harness.sent.isEmpty());
  // A "no" only ends this attempt. The screen stays usable, and the later "yes" sends without a
  // new send() call.
  screen->answerNoSubject(false);
  EXPECT_TRUE(harness.sent.isEmpty());
  screen->answerNoSubject(true);
  ASSERT_EQ(harness.sent.size(), 1);
  EXPECT_TRUE(screen->closed());
}

// These contacts come from the request and never pass through the text field, so send() has to
// check them itself. The screen is stricter than isSendableAddress: "a@b" is refused here for lack
// of a dot, while "user@localhost" passes there. Once the bad entry is removed, the same screen
// can send.
TEST(ComposeController, prefilledRecipientsAreCheckedLikeTypedOnesBeforeTheOutbox) {
  for (const char *bad : {"a@b", "x y@z.ru", "evil@x.ru>\r\nBcc: spy@x.ru"}) {
    Harness harness;
    ComposeRequest request;
    request.to = {contact("ok@x.ru")};
    request.bcc = {contact(bad)};
    request.subject = QStringLiteral("Тема");
    auto screen = harness.open(request);
    screen->send();
    EXPECT_TRUE(harness.sent.isEmpty()) << bad;
    EXPECT_EQ(harness.said, QStringList{"Проверьте адрес — в нём ошибка"}) << bad;
    screen->bcc()->removeAddress(QString::fromUtf8(bad));
    screen->send();
    EXPECT_EQ(harness.sent.size(), 1) << bad;
  }
}

// The account wanted is second in the list, so taking the first one would fail the test. The
// subject is trimmed, while the body keeps its blanks exactly.
TEST(ComposeController, theMessageSentIsWhatTheScreenShowsAndAnswersOnlyForReplies) {
  for (const ComposeMode mode : {ComposeMode::reply, ComposeMode::replyAll, ComposeMode::forward}) {
    Harness harness({account("acc-0", "other@x.ru"), account("acc-1", "me@mail.ru")});
    ComposeRequest request;
    request.mode = mode;
    request.source = sourceMessage();
    request.accountId = QStringLiteral("acc-1");
    auto screen = harness.open(request);
    // A forward starts without recipients and could not be sent; the semicolon commits the address
    // just as a comma does.
    if (mode == ComposeMode::forward) screen->to()->setText(QStringLiteral("x@y.ru;"));
    screen->setSubject(QStringLiteral("  Тема  "));
    screen->setBody(QStringLiteral("  Текст  "));
    screen->send();
    ASSERT_EQ(harness.sent.size(), 1);
    const OutgoingMessage &message = harness.sent.first();
    EXPECT_EQ(message.account.id, QStringLiteral("acc-1"));
    EXPECT_EQ(message.subject, QStringLiteral("Тема"));
    EXPECT_EQ(message.body, QStringLiteral("  Текст  "));
    EXPECT_EQ(message.to, screen->to()->contacts());
    // This replyTo is the message being answered, not the reply address in the source's summary. A
    // forward starts a new thread and leaves it empty.
    EXPECT_EQ(message.replyTo.has_value(), mode != ComposeMode::forward);
  }
}

// The prefill steps are skipped: no signature is added to the body and no prefix to the subject.
// The title comes from replyTo, the copy fields open because of the Bcc, and dirty() is true at
// once because this text exists nowhere else. Sending without an edit must give an equal message.
TEST(ComposeController, aRestoredMessageReturnsAsItWasAndCountsAsChanged) {
  OutgoingMessage message;
  message.account = account("acc-1", "me@mail.ru");
  message.to = {contact("a@x.ru")};
  message.bcc = {contact("b@x.ru")};
  message.subject = QStringLiteral("Тема");
  message.body = QStringLiteral("Текст без подписи");
  message.attachments = {
      OutgoingAttachment{QStringLiteral("/tmp/a.pdf"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 3}};
  message.replyTo = sourceMessage();
  Harness harness;
  auto screen = harness.open(ComposeRequest::restore(message));
  EXPECT_EQ(screen->body(), message.body);
  EXPECT_EQ(screen->subject(), message.subject);
  EXPECT_EQ(screen->attachments(), message.attachments);
  EXPECT_TRUE(screen->copiesShown());
  EXPECT_EQ(screen->title(), QStringLiteral("Ответ"));
  EXPECT_TRUE(screen->dirty());
  screen->send();
  ASSERT_EQ(harness.sent.size(), 1);
  EXPECT_EQ(harness.sent.first(), message);
}

// The error's own text is shown as the notice, and the controller may close only after the outbox
// has accepted the message.
TEST(ComposeController, aMessageTheOutboxRefusesKeepsTheScreenOpenWithTheReason) {
  Harness harness;
  harness.refusal = QStringLiteral("Файл не читается");
  ComposeRequest request;
  request.to = {contact("a@x.ru")};
  request.subject = QStringLiteral("Тема");
  auto screen = harness.open(request);
  QSignalSpy left(screen.get(), &ComposeController::leave);
  screen->send();
  EXPECT_EQ(harness.said, QStringList{"Файл не читается"});
  EXPECT_EQ(left.count(), 0);
  EXPECT_FALSE(screen->closed());
}

// The files are read off the UI thread before the hand-over. Send stays off
// meanwhile; a refusal keeps the screen with the reason; a screen that goes
// away while reading still hands over what the user sent.
TEST(ComposeController, theFilesAreReadBeforeTheHandOverAndSendIsOffMeanwhile) {
  enum class Ending { read, refused, screenGone };
  for (const Ending ending : {Ending::read, Ending::refused, Ending::screenGone}) {
    SCOPED_TRACE(static_cast<int>(ending));
    Harness harness;
    // Empty means the read is still running, true lets it finish and false makes it fail.
    std::optional<bool> readOk;
    int reads = 0;
    harness.reading = [&](OutgoingMessage message) -> QCoro::Task<OutgoingMessage> {
      ++reads;
      while (!readOk) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
      if (!*readOk) throw OutgoingMessageError(QStringLiteral("Вложения больше 25 МБ"));
      co_return message;
    };
    ComposeRequest request;
    request.to = {contact("a@x.ru")};
    request.subject = QStringLiteral("Тема");
    auto screen = harness.open(request);
    QSignalSpy left(screen.get(), &ComposeController::leave);
    screen->send();
    EXPECT_FALSE(screen->sendEnabled());
    screen->send(); // a second press while reading sends nothing twice
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(harness.sent.isEmpty());

    // The read is suspended at this point, so the rest of the hand-over must work without the
    // controller.
    if (ending == Ending::screenGone) screen.reset();
    readOk = ending != Ending::refused;
    if (ending == Ending::refused) {
      ASSERT_TRUE(waitUntil([&] { return !harness.said.isEmpty(); }));
      EXPECT_EQ(harness.said, QStringList{"Вложения больше 25 МБ"});
      EXPECT_TRUE(harness.sent.isEmpty());
      EXPECT_TRUE(screen->sendEnabled());
      EXPECT_EQ(left.count(), 0);
    } else {
      // Waiting here also keeps readOk, reads and the harness alive until the coroutine that
      // refers to them has used them.
      ASSERT_TRUE(waitUntil([&] { return harness.sent.size() == 1; }));
      // In the screenGone case there is no controller left to ask.
      if (screen) {
        EXPECT_TRUE(waitUntil([&] { return screen->closed(); }));
      }
    }
  }
}

// Downloads of a forward that finish when the test says.
struct Downloads : MessageContent {
  QTemporaryDir dir;
  QList<AttachmentInfo> asked;
  // One callback for each download that has started, so the size tells how many were begun.
  // Calling an entry with false makes that download fail.
  QList<std::function<void(bool)>> pending;
  // Counts failed downloads as well, since it is raised before the error is thrown.
  int finished = 0;

  QCoro::Task<MessageBody> body(MessageItem) override { throw std::logic_error("compose loads no body"); }
  QCoro::Task<AttachmentFile> downloadAttachment(MessageItem, AttachmentInfo attachment) override {
    asked.append(attachment);
    std::optional<bool> ok;
    // The callback refers to a local of this suspended coroutine, so call it once and not after
    // the download has ended.
    pending.append([&ok](bool succeeded) { ok = succeeded; });
    while (!ok) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    ++finished;
    if (!*ok) throw std::runtime_error("download failed");
    // Stored under a name of the loader's own, never the name from the mail.
    const QString path = dir.filePath(QStringLiteral("part-%1").arg(asked.size()));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("abc");
    // The media type differs from the one in the mail on purpose, so a test can tell which of the
    // two the controller keeps.
    co_return AttachmentFile{path, QStringLiteral("x/y")};
  }
};

// Brings no recipients, so a test that wants to send has to add one.
ComposeRequest forwardWith(QList<AttachmentInfo> attachments) {
  ComposeRequest request;
  request.mode = ComposeMode::forward;
  request.source = sourceMessage();
  request.sourceAttachments = std::move(attachments);
  return request;
}

// loadingCount() is 1 for the whole run of two downloads, and send stays off until the run is
// over. A failed download adds no attachment but does not block sending for good.
TEST(ComposeController, sendWaitsUntilEveryForwardedAttachmentHasArrivedOrFailed) {
  Downloads downloads;
  Harness harness;
  harness.services.content = &downloads;
  auto screen =
      harness.open(forwardWith({{QStringLiteral("2"), QStringLiteral("../../.bashrc"), QStringLiteral("text/plain"), 3},
                                {QStringLiteral("3"), QStringLiteral("b.pdf"), QStringLiteral("application/pdf"), 9}}));
  screen->to()->setText(QStringLiteral("x@y.ru,"));
  EXPECT_EQ(screen->loadingCount(), 1);
  EXPECT_FALSE(screen->sendEnabled());
  // A call while sending is off is ignored, not queued for later.
  screen->send();
  EXPECT_TRUE(harness.sent.isEmpty());

  ASSERT_TRUE(waitUntil([&] { return downloads.pending.size() == 1; }));
  downloads.pending[0](true);
  // One download at a time: the second starts once the first has ended.
  ASSERT_TRUE(waitUntil([&] { return downloads.pending.size() == 2; }));
  EXPECT_EQ(screen->attachments().size(), 1);
  EXPECT_FALSE(screen->sendEnabled());
  downloads.pending[1](false);
  ASSERT_TRUE(waitUntil([&] { return screen->sendEnabled(); }));
  EXPECT_EQ(screen->loadingCount(), 0);
  ASSERT_EQ(screen->attachments().size(), 1);
  const OutgoingAttachment &kept = screen->attachments().first();
  EXPECT_EQ(kept.name, QStringLiteral("../../.bashrc")); // the MIME name only
  EXPECT_EQ(kept.file, downloads.dir.filePath(QStringLiteral("part-1")));
  EXPECT_EQ(kept.mediaType, QStringLiteral("text/plain"));
  EXPECT_EQ(kept.size, 3);
  // Files that came with the forward are not the user's own change, unlike picked ones.
  EXPECT_FALSE(screen->attachmentsTouched());
  screen->send();
  EXPECT_EQ(harness.sent.size(), 1);
}

// Covers a screen that is closed but still exists and one that is already destroyed. Either way
// the running download ends by itself, so the fakes are declared before the screen to outlive it.
TEST(ComposeController, aDownloadEndingAfterTheScreenClosedAddsNothing) {
  for (const bool released : {false, true}) {
    Downloads downloads;
    Harness harness;
    harness.services.content = &downloads;
    auto screen =
        harness.open(forwardWith({{QStringLiteral("2"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), 3},
                                  {QStringLiteral("3"), QStringLiteral("b.txt"), QStringLiteral("text/plain"), 3}}));
    ASSERT_TRUE(waitUntil([&] { return downloads.pending.size() == 1; }));
    screen->discard();
    if (released) screen.reset();
    downloads.pending[0](true);
    ASSERT_TRUE(waitUntil([&] { return downloads.finished == 1; }));
    // finished is raised before the result gets back to the controller, so events must run once
    // more before the checks can show that nothing followed.
    QCoreApplication::processEvents();
    EXPECT_EQ(downloads.pending.size(), 1) << released; // no further download started
    if (!released) {
      EXPECT_TRUE(screen->attachments().isEmpty());
      // The closed screen is no longer updated, so the count stays where it was when the user
      // left.
      EXPECT_EQ(screen->loadingCount(), 1);
    }
  }
}

} // namespace
} // namespace olvik
