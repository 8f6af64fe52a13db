/*
 * Draws the message screen from stored mail and checks the picture, the keyboard and the handling
 * of links, once for each theme. A test puts summaries and bodies in the cache with store(), then
 * calls render(), which loads the QML harness for one UID, waits for the view model and returns an
 * image. The mail has to be stored first, since the screen reads it while loading. The window
 * stays open after render(), so a test can go on to send keys or call the view model. Counting
 * colours tells a drawn page from a blank one.
 */
#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/mail/presentation/reader/html_message_controller.h"
#include "features/mail/presentation/reader/message_view_model.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/quick_items.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/temporary_app_container.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GTEST_SKIP returns from the function it stands in, so the macro has to be used in the test body
// itself, before render() opens the view.
#define SKIP_READER_UNDER_SANITIZERS() GTEST_SKIP() << "Qt WebEngine trips new-delete-type-mismatch"
#else
// An expression without effect, so the macro still needs its semicolon and reads as a statement in
// both builds.
#define SKIP_READER_UNDER_SANITIZERS() static_cast<void>(0)
#endif

using test::await;

// The fixed moment from which message ages are subtracted, so dates are the same in every run.
constexpr qint64 kGrabNow = 1'700'000'000'000;

// The message screen in a real window over the application's own services (a
// temporary database and preferences), each grab in the light and dark theme.
// It must load without a QML warning and draw more than a blank page; with
// OLVIK_REVIEW_DIR set the grabs are kept for a person to look at.
class MessageScreenReviewGrabs : public ::testing::TestWithParam<const char *>, protected test::TemporaryAppContainer {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  void SetUp() override {
    openContainer();
    // A fatal failure inside openContainer() returns only from that function, so it is checked
    // here before the container is used.
    if (HasFatalFailure()) return;
    // Without animations a grab cannot catch a transition halfway.
    container->theme().setAnimationDuration(0);
    container->theme().setMode(QString::fromLatin1(GetParam()));
    // The cache keeps mail of known accounts only; this one's servers refuse at once.
    EmailAccount account = test::exampleAccount(QStringLiteral("a"), QStringLiteral("me@olvik.test"));
    account.imap = ServerEndpoint{QStringLiteral("127.0.0.1"), 1, ConnectionSecurity::tls};
    account.smtp = ServerEndpoint{QStringLiteral("127.0.0.1"), 1, ConnectionSecurity::tls};
    const EmailAccount stored = await(container->accounts().add(account));
    // store() and render() name the account "a" literally, so it must have kept this id.
    ASSERT_EQ(stored.id, QStringLiteral("a"));
  }

  // A null name becomes no name. Text is read as UTF-8 because the tests pass Cyrillic literals.
  static MailContact contact(const char *email, const char *name = nullptr) {
    return MailContact{QString::fromUtf8(email), name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt};
  }

  static MailSummary summary(qint64 uid, const char *subject, const char *preview, qint64 ageMs) {
    MailSummary s;
    s.uid = uid;
    s.messageId = QStringLiteral("<m%1@example.org>").arg(uid);
    s.subject = QString::fromUtf8(subject);
    s.preview = QString::fromUtf8(preview);
    // An age of 300'000 dates the message five minutes before kGrabNow; a larger age means an
    // older message.
    s.date = QDateTime::fromMSecsSinceEpoch(kGrabNow - ageMs);
    s.seen = true;
    s.from = contact("anna.petrova@example.org", "Анна Петрова");
    s.to = {contact("me@olvik.test", "Иван")};
    return s;
  }

  // Writes the summary first and then the body under the same account, mailbox and UID. With the
  // body in the cache the screen can show the message although the account's servers refuse
  // connections.
  void store(const MailSummary &s, MailCategory category, std::optional<QString> code, MessageBody body) {
    const Classification classification{category, ClassificationSource::heuristics,
                                        QStringLiteral("Письмо от человека, с которым вы переписываетесь"), code};
    await(container->mailCache().upsertMessages(QStringLiteral("a"), QStringLiteral("INBOX"), MailboxRole::inbox, 1,
                                                {{classification, s}}));
    await(container->mailCache().saveBody(MessageRef{QStringLiteral("a"), QStringLiteral("INBOX"), s.uid}, body));
  }

  // Shows message `uid` and waits until its body is on screen.
  QImage render(qint64 uid, QSize size, bool html) {
    // Connected before the source is set, so warnings raised while the QML loads are collected
    // too.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container->attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are applied when the root object is created, so they have to be given
    // before setSource(), as do the container and the import path.
    view.setInitialProperties({{QStringLiteral("accountId"), QStringLiteral("a")}, {QStringLiteral("uid"), uid}});
    view.resize(size);
    view.setSource(QUrl::fromLocalFile(
        QStringLiteral(OLVIK_SOURCE_DIR "/tests/lib/features/mail/presentation/reader/MessageScreenHarness.qml")));
    EXPECT_EQ(view.status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *vm = view.rootObject()->findChild<MessageViewModel *>();
    EXPECT_NE(vm, nullptr);
    // ASSERT macros need a function that returns nothing, so failures here are only noted and a
    // missing view model ends in a null image. Callers that go on using the view should check
    // HasFailure().
    if (!vm) return {};
    // The message and its body load separately, so both are awaited. On a timeout the state, the
    // ids and the body's failure text are printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm->state() == MessageViewModel::Loaded && vm->body()->loaded(); }, 10000))
        << int(vm->state()) << " " << vm->property("accountId").toString().toStdString() << " "
        << vm->property("uid").toLongLong() << " " << vm->body()->failure().toStdString();
    if (html) {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            // Looked up again at each poll, since the controller may not exist yet when the first
            // one runs.
            auto *controller = view.rootObject()->findChild<HtmlMessageController *>();
            return controller && controller->height() > 100;
          },
          15000));
    }
    const QImage image = test::settledGrab(view); // the last layout pass and frame
    // Checked after the grab, so warnings from the last layout pass count as well.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    return image;
  }

  // Adds the theme, as in "reader-html-dark", so that the grabs of the two themes do not overwrite
  // each other.
  QString name(const char *what) const { return QString::fromLatin1(what) + u'-' + QString::fromLatin1(GetParam()); }

  QQuickView view;
  QStringList warnings;
};

TEST_P(MessageScreenReviewGrabs, headerCodeCardAndAttachments) {
  SKIP_READER_UNDER_SANITIZERS();
  MailSummary s = summary(7, "Код для входа в Госуслуги", "Ваш код: 482913", 300'000);
  s.from = contact("noreply@gosuslugi.example", "Госуслуги");
  s.cc = {contact("boris@example.org", "Борис")};
  // The code is passed with the classification as well as standing in the text. There is no HTML
  // part, so render() is told not to wait for a page.
  store(s, MailCategory::codes, QStringLiteral("482913"),
        MessageBody{std::nullopt,
                    QStringLiteral("Здравствуйте!\n\nВаш код подтверждения: 482913. Никому его не сообщайте.\n\n"
                                   "Подробнее: https://gosuslugi.example/help"),
                    {AttachmentInfo{QStringLiteral("2"), QStringLiteral("Памятка по безопасности.pdf"),
                                    QStringLiteral("application/pdf"), 183'000},
                     AttachmentInfo{QStringLiteral("3"), QStringLiteral("фото.jpg"), QStringLiteral("image/jpeg"),
                                    2'400'000}}});
  const QImage image = render(7, {720, 900}, false);
  EXPECT_GT(test::colourCount(image), 30);
  test::keepReviewGrab(image, name("reader-header-code"));
}

TEST_P(MessageScreenReviewGrabs, aThreadAroundTheOpenMessage) {
  SKIP_READER_UNDER_SANITIZERS();
  const QString thread = QStringLiteral("t1");
  // The ages are two hours, one hour and ten minutes, so the three messages follow each other in
  // time.
  MailSummary first = summary(1, "Встреча в четверг", "Давайте встретимся в четверг в 15:00 у входа.", 7'200'000);
  MailSummary second = summary(2, "Re: Встреча в четверг", "Подходит, буду. Захвачу документы.", 3'600'000);
  // This reply goes from the account's own address to the other person, so the thread holds mail
  // in both directions.
  second.from = contact("me@olvik.test", "Иван");
  second.to = {contact("anna.petrova@example.org", "Анна Петрова")};
  MailSummary third = summary(3, "Re: Встреча в четверг", "Отлично, до встречи!", 600'000);
  // The shared id makes the three one thread; it must be set before store(), which writes the
  // summaries as they are.
  for (MailSummary *s : {&first, &second, &third}) s->threadId = thread;
  store(first, MailCategory::important, std::nullopt, MessageBody{std::nullopt, first.preview, {}});
  store(second, MailCategory::important, std::nullopt,
        MessageBody{std::nullopt, QStringLiteral("Подходит, буду. Захвачу документы.\n\n> Давайте встретимся"), {}});
  store(third, MailCategory::important, std::nullopt, MessageBody{std::nullopt, third.preview, {}});
  // Opens the middle message, so the thread has one before it and one after it.
  const QImage image = render(2, {720, 900}, false);
  EXPECT_GT(test::colourCount(image), 30);
  test::keepReviewGrab(image, name("reader-thread"));
}

// The reader from the keyboard: Tab reaches the sender header, whose Enter
// unfolds the addresses, and then the thread's other messages, whose Space
// unfolds the body below them, each with the focus ring on.
TEST_P(MessageScreenReviewGrabs, theSenderHeaderAndTheThreadCardsWorkFromTheKeyboard) {
  SKIP_READER_UNDER_SANITIZERS();
  MailSummary first = summary(1, "Встреча в четверг", "Давайте встретимся в четверг в 15:00 у входа.", 7'200'000);
  MailSummary second = summary(2, "Re: Встреча в четверг", "Подходит, буду.", 3'600'000);
  for (MailSummary *s : {&first, &second}) s->threadId = QStringLiteral("t1");
  store(first, MailCategory::important, std::nullopt, MessageBody{std::nullopt, first.preview, {}});
  store(second, MailCategory::important, std::nullopt, MessageBody{std::nullopt, second.preview, {}});
  render(2, {720, 900}, false);
  // render() reports failures without stopping the test, so it is stopped here before the window's
  // items are used.
  ASSERT_FALSE(HasFailure());

  ASSERT_TRUE(test::tabUntil(view, [](QQuickItem *item) { return item->objectName() == u"senderHeaderKeys"; }));
  EXPECT_TRUE(test::focusRingShown(view.activeFocusItem())) << "no focus ring on the sender header";
  // The focus lands on an inner item that takes the keys, while the expanded property belongs to
  // its parent.
  QQuickItem *header = view.activeFocusItem()->parentItem();
  // The header must start folded, or the check after the key press would prove nothing.
  ASSERT_FALSE(header->property("expanded").toBool());
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(header->property("expanded").toBool()) << "Enter on the focused sender header did not unfold it";

  // A thread card is known by its message property; on an item without one, property() returns an
  // invalid value and Tab goes on.
  ASSERT_TRUE(test::tabUntil(view, [](QQuickItem *item) { return item->property("message").isValid(); }))
      << "Tab never reached the thread's other message";
  QQuickItem *card = view.activeFocusItem();
  EXPECT_TRUE(test::focusRingShown(card)) << "no focus ring on the thread card";
  ASSERT_FALSE(card->property("expanded").toBool());
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_TRUE(card->property("expanded").toBool()) << "Space on the focused thread card did not unfold it";

  // The unfolded body is read from the store; the test ends once it is shown
  // and nothing more waits on the database.
  auto *vm = view.rootObject()->findChild<MessageViewModel *>();
  ASSERT_NE(vm, nullptr);
  QVariant message = card->property("message");
  // A JavaScript value from QML can arrive wrapped in a QJSValue, which toMap() would not open,
  // leaving the key empty.
  if (message.metaType() == QMetaType::fromType<QJSValue>()) message = message.value<QJSValue>().toVariant();
  const QString key = message.toMap().value(QStringLiteral("key")).toString();
  ASSERT_FALSE(key.isEmpty());
  EXPECT_TRUE(test::waitUntil([&] { return vm->bodyFor(key)->loaded(); }, 10'000)) << "the unfolded body never came";
  test::drain(*database);
}

TEST_P(MessageScreenReviewGrabs, anHtmlBody) {
  SKIP_READER_UNDER_SANITIZERS();
  MailSummary s = summary(9, "Ваш заказ №1042 отправлен", "Посылка уже в пути", 86'400'000);
  s.from = contact("shop@market.example", "Маркет");
  // Only an HTML body is stored, with no plain text, so the message has to be shown through the
  // web page.
  store(s, MailCategory::notifications, std::nullopt,
        MessageBody{QStringLiteral("<html><body style=\"font-family: sans-serif\">"
                                   "<h2 style=\"color:#1a73e8\">Заказ отправлен</h2>"
                                   "<p>Здравствуйте, Иван! Ваш заказ <b>№1042</b> передан в службу доставки.</p>"
                                   "<table style=\"border-collapse:collapse;width:100%\">"
                                   "<tr><td style=\"padding:8px;border:1px solid #ddd\">Наушники</td>"
                                   "<td style=\"padding:8px;border:1px solid #ddd\">4 990 ₽</td></tr>"
                                   "<tr><td style=\"padding:8px;border:1px solid #ddd\">Чехол</td>"
                                   "<td style=\"padding:8px;border:1px solid #ddd\">790 ₽</td></tr></table>"
                                   "<p><a href=\"https://market.example/track/1042\">Отследить посылку</a></p>"
                                   "</body></html>"),
                    std::nullopt,
                    {}});
  const QImage image = render(9, {720, 900}, true);
  EXPECT_GT(test::colourCount(image), 30);
  test::keepReviewGrab(image, name("reader-html"));
}

TEST_P(MessageScreenReviewGrabs, theHoveredLinksTargetAndTheQuestionBeforeALinkThatLies) {
  SKIP_READER_UNDER_SANITIZERS();
  MailSummary s = summary(11, "Подтвердите вход", "Вход в интернет-банк", 600'000);
  s.from = contact("security@bank.example", "Банк");
  // The link's text names one host and its target another. The empty 400-pixel block makes the
  // page tall enough for the height check below to show that all of it was measured.
  store(s, MailCategory::important, std::nullopt,
        MessageBody{QStringLiteral("<p>Кто-то пытается войти в ваш интернет-банк.</p>"
                                   "<p><a href=\"https://login.t.example/verify?session=8f3a9c2e71d4b0\">"
                                   "https://bank.example.com/login</a></p><div style=\"height:400px\"></div>"),
                    std::nullopt,
                    {}});
  render(11, {720, 900}, true);
  // Both objects belong to the loaded screen and are used again for each window size.
  auto *controller = view.rootObject()->findChild<HtmlMessageController *>();
  auto *vm = view.rootObject()->findChild<MessageViewModel *>();
  ASSERT_NE(controller, nullptr);
  // The whole page, spacer included, is measured and drawn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->height() > 400; }, 15000));
  // The same loaded message is shown wide and then narrow, so the second pass also covers a resize
  // of a page already drawn. The limit of 500 only chooses the file name.
  for (const QSize size : {QSize(720, 900), QSize(380, 700)}) {
    const bool narrow = size.width() < 500;
    view.resize(size);
    QTest::mouseMove(&view, QPoint(size.width() / 3, 330));
    // The hover is reported straight to the controller, so the hint does not depend on the pointer
    // hitting the link in the drawn page.
    controller->hoverLink(QUrl(QStringLiteral("https://login.t.example/verify?session=8f3a9c2e71d4b0")));
    QObject *hint = view.rootObject()->findChild<QObject *>(QStringLiteral("linkHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint->property("visible").toBool(); }));
    test::keepReviewGrab(test::settledGrab(view), name(narrow ? "reader-link-hint-narrow" : "reader-link-hint"));
    // Ends the hover, so the hint does not stay up in the grab of the question.
    controller->hoverLink(QUrl());

    // The target and the text the reader saw are passed separately, because the question arises
    // from the difference between them. This target also carries a user name and password before
    // its host.
    vm->openLink(QUrl(QStringLiteral("https://user:pw@login.t.example/verify?session=8f3a9c2e71d4b0")),
                 QStringLiteral("https://bank.example.com/login"));
    const QImage image = test::settledGrab(view);
    EXPECT_GT(test::colourCount(image), 30);
    test::keepReviewGrab(image, name(narrow ? "reader-link-question-narrow" : "reader-link-question"));
    // Declines the link, so the question is closed before the next size is tried.
    vm->answerLink(false);
  }
  // render() looked at the warnings only up to its own grab; this covers the hints, questions and
  // resizes since then.
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// Runs each test twice. The value is used both as the theme mode in SetUp() and as the ending of
// the grab's name.
INSTANTIATE_TEST_SUITE_P(Themes, MessageScreenReviewGrabs, ::testing::Values("light", "dark"));

} // namespace
} // namespace olvik
