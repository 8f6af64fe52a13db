/*
 * Drives the compose page in a real QQuickView with key presses, mouse clicks and window grabs,
 * and inspects it through object names and the ComposeController found under its root. SetUp
 * builds an AppContainer over a database in a temporary directory. Each show() then replaces the
 * window, so item and controller pointers taken from an earlier show() must not be used after the
 * next one. QML warnings from the windows of one test gather in a single list, which several tests
 * require to be empty at the end. Focus, resizing and suggestions arrive through the event loop,
 * so the tests wait for a condition before checking what depends on it.
 */
#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "core/theme/selko_color_scheme.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/compose/domain/compose_request.h"
#include "features/compose/presentation/compose_controller.h"
#include "support/coro_test.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::waitUntil;

// Searches depth first through the visual tree, beginning with the item itself. findChild follows
// QObject parents instead and can miss items that are only placed visually, such as those a view
// creates. The first match in child order wins, so when several rows hold an item of the same name
// the search has to start from the row wanted. Returns null when nothing matches; the item passed
// in must not be null.
QQuickItem *composeItemNamed(QQuickItem *item, const QString &name) {
  if (item->objectName() == name) return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = composeItemNamed(child, name)) return found;
  return nullptr;
}

// Sends one key per byte, so the text must be plain ASCII: a Cyrillic letter is two bytes in UTF-8
// and would arrive as two wrong keys. The window passes keys to whichever item has active focus,
// so wait for the focus before typing.
void typeInto(QWindow &window, const char *text) {
  for (const char *c = text; *c; ++c) QTest::keyClick(&window, *c);
}

// Accounts on a port where nothing listens, so nothing reaches the network.
EmailAccount localAccount(const char *id, const char *email) {
  EmailAccount account = test::exampleAccount(QString::fromUtf8(id), QString::fromUtf8(email));
  account.imap = ServerEndpoint{QStringLiteral("127.0.0.1"), 9, ConnectionSecurity::tls};
  account.smtp = ServerEndpoint{QStringLiteral("127.0.0.1"), 9, ConnectionSecurity::tls};
  account.senderName = QStringLiteral("Мария Соколова");
  return account;
}

MessageItem reportMessage() {
  MessageItem item;
  // The account id has to match the first account added in SetUp, and the uid is repeated in the
  // summary so that both describe the same message.
  item.ref = MessageRef{QStringLiteral("acc-1"), QStringLiteral("INBOX"), 7};
  item.summary.uid = 7;
  item.summary.from = MailContact{QStringLiteral("boris@corp.ru"), QStringLiteral("Борис Ефимов")};
  item.summary.to = {MailContact{QStringLiteral("maria@mail.ru"), std::nullopt},
                     MailContact{QStringLiteral("anna.petrova@corp.ru"), QStringLiteral("Анна Петрова")}};
  item.summary.cc = {MailContact{QStringLiteral("oleg@corp.ru"), std::nullopt}};
  item.summary.subject = QStringLiteral("Отчёт за март");
  // A fixed date, so what the page derives from it does not change from run to run.
  item.summary.date = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
  return item;
}

// The compose page as the router shows it, over a container with two
// accounts and an empty cache.
class ComposeScreen : public ::testing::TestWithParam<const char *> {
protected:
  // Runs once per suite, not per test. The parameterised tests form a suite of their own,
  // Themes/ComposeScreen, so it runs again for them.
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test goes on without the directory its
    // files live in.
    ASSERT_TRUE(m_dir.isValid());
    m_preferences = std::make_unique<JsonPreferencesStore>(m_dir.filePath(QStringLiteral("preferences.json")));
    m_database = await(MailDatabase::openWith(m_dir.filePath(QStringLiteral("mail.db"))));
    // The container receives plain pointers to the preferences and the secret store, so both have
    // to exist before it and outlive it.
    m_container = std::make_unique<AppContainer>(AppContainer::Resources{m_preferences.get(), m_database, &m_secrets});
    await(m_container->accounts().add(localAccount("acc-1", "maria@mail.ru")));
    await(m_container->accounts().add(localAccount("acc-2", "m.sokolova@corp.ru")));
    // With no duration, theme-driven transitions end at once and do not get caught half-way by a
    // grab or a geometry check.
    m_container->theme().setAnimationDuration(0);
  }

  // A reply to the report: its To row comes filled in.
  ComposeController *showReply() {
    ComposeRequest request;
    request.mode = ComposeMode::reply;
    request.source = reportMessage();
    request.accountId = QStringLiteral("acc-1");
    return show(request);
  }

  // Opens a new window for the request and returns the page's controller, or null if the page has
  // none by that name. Everything the page needs while it is being created is set up before
  // setSource(): the theme mode, the container's attachment to the engine, the import path and the
  // request. The expectations in here do not stop the calling test, so callers assert on the
  // returned pointer where they use it.
  ComposeController *show(const ComposeRequest &request, const QString &mode = QStringLiteral("light")) {
    m_container->theme().setMode(mode);
    m_viewHolder = std::make_unique<QQuickView>();
    QQuickView &m_view = *m_viewHolder;
    // The page frame's background, which the router puts under every page.
    m_view.setColor(mode == u"dark" ? SelkoColorScheme::dark().surface : SelkoColorScheme::light().surface);
    // Connected before the source is loaded, so warnings raised while the page is being created
    // are caught too.
    QObject::connect(m_view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) m_warnings << error.toString();
    });
    m_container->attachTo(*m_view.engine());
    m_view.engine()->addImportPath(QStringLiteral("qrc:/"));
    // The root item follows the window's size, which the attach sheet test needs when it resizes
    // the window after loading.
    m_view.setResizeMode(QQuickView::SizeRootObjectToView);
    m_view.resize(760, 900);
    // Initial properties are applied as the root object is created; set after setSource() they
    // would not reach this page.
    m_view.setInitialProperties({{QStringLiteral("extra"), QVariant::fromValue(request)}});
    m_view.setSource(QUrl(QStringLiteral("qrc:/Olvik/features/compose/presentation/ComposeScreen.qml")));
    m_view.show();
    // Focus, input events and grabs depend on the window being exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    EXPECT_EQ(m_view.status(), QQuickView::Ready);
    return m_view.rootObject()->findChild<ComposeController *>(QStringLiteral("composeController"));
  }
  // Starts at the window's content item, not the page's root, so it also reaches items shown above
  // the page, such as the rows of an open sheet.
  QQuickItem *named(const QString &name) { return composeItemNamed(m_viewHolder->contentItem(), name); }

  // Members are destroyed in reverse order, and the tests rely on it: the window goes before the
  // container its QML uses, the container before the database, preferences and secrets, and the
  // directory last.
  QTemporaryDir m_dir;
  InMemorySecureStore m_secrets;
  std::unique_ptr<JsonPreferencesStore> m_preferences;
  std::shared_ptr<MailDatabase> m_database;
  std::unique_ptr<AppContainer> m_container;
  std::unique_ptr<QQuickView> m_viewHolder;
  QStringList m_warnings;
};

TEST_F(ComposeScreen, typingAnAddressAndACommaInTheToFieldMakesAChip) {
  ComposeController *controller = show(ComposeRequest{});
  ASSERT_NE(controller, nullptr);
  QQuickItem *input = nullptr;
  // With a blank request the caret starts in the To row. The condition also stores the item for
  // later; the first match in the tree is taken, and the chip appearing in controller->to()
  // confirms that it was the right row.
  ASSERT_TRUE(waitUntil([&] { return (input = named(QStringLiteral("recipientInput"))) && input->hasActiveFocus(); }));
  typeInto(*m_viewHolder, "Anna@Corp.ru,");
  ASSERT_TRUE(waitUntil([&] { return controller->to()->count() == 1; }));
  EXPECT_EQ(controller->to()->contacts().first().email, QStringLiteral("anna@corp.ru"));
  EXPECT_EQ(input->property("text").toString(), QString());
  // Text without a valid address keeps its comma and stays in the input for correction, while the
  // count remains at 1.
  typeInto(*m_viewHolder, "oops,");
  EXPECT_EQ(controller->to()->count(), 1);
  EXPECT_EQ(input->property("text").toString(), QStringLiteral("oops,"));
  // The From row shows with two accounts; the camera row never does here.
  EXPECT_TRUE(named(QStringLiteral("fromRow"))->isVisible());
  EXPECT_FALSE(controller->cameraAvailable());
  EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join(u'\n').toStdString();
}

TEST_F(ComposeScreen, theBodyTakesTheFocusWhenToIsPrefilled) {
  showReply();
  ASSERT_TRUE(waitUntil(
      [&] { return named(QStringLiteral("bodyField")) && named(QStringLiteral("bodyField"))->hasActiveFocus(); }));
  // Position 0 puts typed text ahead of anything the body already holds.
  EXPECT_EQ(named(QStringLiteral("bodyField"))->property("cursorPosition").toInt(), 0);
}

// A click on the part of a recipient row that no control takes, its label,
// puts the caret in that row's input.
TEST_F(ComposeScreen, aClickOnTheEmptyPartOfARecipientRowFocusesItsInput) {
  showReply();
  // Wait until the body has taken the focus after loading; if that came after the click, it would
  // take the caret back and the test would fail by chance.
  ASSERT_TRUE(waitUntil(
      [&] { return named(QStringLiteral("bodyField")) && named(QStringLiteral("bodyField"))->hasActiveFocus(); }));
  QQuickItem *to = named(QStringLiteral("toField"));
  ASSERT_NE(to, nullptr);
  QQuickItem *input = composeItemNamed(to, QStringLiteral("recipientInput"));
  ASSERT_NE(input, nullptr);
  ASSERT_FALSE(input->hasActiveFocus());

  // The point is given in the row's own coordinates, near its left edge, while mouseClick expects
  // window coordinates.
  const QPointF label = to->mapToScene(QPointF(20, 24));
  QTest::mouseClick(m_viewHolder.get(), Qt::LeftButton, {}, label.toPoint());
  EXPECT_TRUE(waitUntil([&] { return input->hasActiveFocus(); })) << "the click left the caret where it was";
}

// The attach sheet opens with every row in view, at any window height; in a
// window too low for it, it takes the window and scrolls.
TEST_F(ComposeScreen, theAttachSheetShowsItsRowsAtAnyWindowHeight) {
  // At 120 the sheet cannot fit, since its handle and two rows alone need 28 + 2 * 48 = 124. The
  // other two heights leave room for it.
  for (const auto &[height, mode] : {std::pair{900, "light"}, std::pair{420, "dark"}, std::pair{120, "light"}}) {
    SCOPED_TRACE(height);
    ASSERT_NE(show(ComposeRequest{}, QString::fromLatin1(mode)), nullptr);
    m_viewHolder->resize(760, height);
    // The resize reaches the content item through the event loop; the sheet must open against the
    // new height, not the old 900.
    ASSERT_TRUE(waitUntil([&] { return m_viewHolder->contentItem()->height() == height; }));
    QQuickItem *button = named(QStringLiteral("attachButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(m_viewHolder.get(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // Looked up in the QObject tree and read through properties, so the test does not need the
    // sheet to be a QQuickItem, as its rows are.
    QObject *sheet = m_viewHolder->rootObject()->findChild<QObject *>(QStringLiteral("attachSheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    QQuickItem *fileRow = named(QStringLiteral("attachFileRow"));
    ASSERT_NE(fileRow, nullptr);
    // Settled: the sheet keeps the height its rows ask for.
    test::settledGrab(*m_viewHolder);
    const double sheetHeight = sheet->property("height").toDouble();
    const double sheetY = sheet->property("y").toDouble();
    // Half a pixel of tolerance here and below absorbs fractional layout sizes.
    EXPECT_LE(sheetHeight, height + 0.5) << "never taller than the window";
    EXPECT_NEAR(sheetY + sheetHeight, height, 0.5) << "sits on the window's bottom";
    if (height >= 420) {
      // Handle (28) + rows + bottom padding: far more than the handle alone.
      EXPECT_GE(sheetHeight, 28 + 2 * 48) << "the rows are inside the sheet";
      const QPointF rowBottom = fileRow->mapToScene(QPointF(0, fileRow->height()));
      EXPECT_LE(rowBottom.y(), height + 0.5) << "the last row is in the window";
      EXPECT_GE(fileRow->mapToScene(QPointF(0, 0)).y(), sheetY) << "and on the sheet";
    } else {
      EXPECT_NEAR(sheetHeight, height, 0.5) << "a low window: the sheet takes all of it";
    }
    test::keepReviewGrab(m_viewHolder->grabWindow(),
                         QStringLiteral("compose-attach-sheet-%1-").arg(height) + QString::fromLatin1(mode));
    // Escape has to close the sheet, and waiting until it is hidden lets the closing finish before
    // the next turn replaces the window.
    QTest::keyClick(m_viewHolder.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
  }
  EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join(u'\n').toStdString();
}

// Runs once per theme and grabs three requests each time, so the two themes give six images.
TEST_P(ComposeScreen, reviewGrabs) {
  const QString mode = QString::fromLatin1(GetParam());
  struct Case {
    const char *name;
    ComposeRequest request;
  };
  ComposeRequest reply;
  reply.mode = ComposeMode::replyAll;
  reply.source = reportMessage();
  reply.accountId = QStringLiteral("acc-1");
  reply.quotedText = QStringLiteral("Коллеги, добрый день!\nПрисылаю отчёт за март. Жду замечаний до пятницы.");
  // Lives until the test ends, so the attached file is still there while the forward page is
  // shown.
  QTemporaryDir files;
  QFile pdf(files.filePath(QStringLiteral("Отчёт за март.pdf")));
  pdf.open(QIODevice::WriteOnly);
  // The length equals the size declared in the attachment below, so the file and its description
  // agree.
  pdf.write(QByteArray(183'000, 'x'));
  pdf.close();
  ComposeRequest forward = reply;
  forward.mode = ComposeMode::forward;
  forward.attachments = {OutgoingAttachment{pdf.fileName(), QStringLiteral("Отчёт за март.pdf"),
                                            QStringLiteral("application/pdf"), 183'000}};
  const Case cases[] = {{"compose-new-", ComposeRequest{}}, {"compose-reply-", reply}, {"compose-forward-", forward}};
  // Both addresses begin with "bo", so the text set below finds exactly two suggestions. They are
  // recorded before any page opens.
  await(m_container->mailCache().recordSentTo(
      {MailContact{QStringLiteral("boris@corp.ru"), QStringLiteral("Борис Ефимов")},
       MailContact{QStringLiteral("bogdan@mail.ru"), std::nullopt}},
      QDateTime::currentDateTime()));
  for (const Case &c : cases) {
    ComposeController *controller = show(c.request, mode);
    ASSERT_NE(controller, nullptr);
    // The trailing comma turns the first text into a chip; the second text then takes the input's
    // place and stays pending, which brings up the suggestions.
    if (c.request.mode == ComposeMode::blank) {
      controller->to()->setText(QStringLiteral("anna.petrova@corp.ru,"));
      controller->to()->setText(QStringLiteral("bo"));
    }
    // Suggestions arrive after a delay, so the grab waits for both and shows the open list.
    if (c.request.mode == ComposeMode::blank) {
      EXPECT_TRUE(waitUntil([&] { return controller->to()->suggestionList().size() == 2; }));
    }
    const QImage image = test::settledGrab(*m_viewHolder);
    // A low bar that a page showing only its background would miss.
    EXPECT_GT(test::colourCount(image), 15) << c.name;
    // The theme completes the name, as in "compose-reply-dark".
    test::keepReviewGrab(image, QString::fromLatin1(c.name) + mode);
  }
  EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join(u'\n').toStdString();
}

// Only the TEST_P test receives these values. The TEST_F tests on the same fixture run once and
// must not call GetParam().
INSTANTIATE_TEST_SUITE_P(Themes, ComposeScreen, ::testing::Values("light", "dark"));

} // namespace
} // namespace olvik
