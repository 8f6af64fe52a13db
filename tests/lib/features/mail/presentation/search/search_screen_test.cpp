/*
 * Drives the search screen as a user would, with key and mouse events, and reads the outcome from
 * its view-model and from which named items are on screen. SetUp() fills a temporary container
 * with two accounts and five cached mails and replaces the server search by a scripted one; show()
 * then loads the screen over that container. The order matters: the script's outcomes are set
 * before the search that should return them, and nothing can be looked up before show() has
 * created the root item. Searches settle through the event loop, so the checks wait for a state
 * and not for a time.
 */
#include "app/app_container.h"
#include "core/services/service_registry.h"
#include "core/storage/mail_cache.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/mail/data/server_search.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/search/search_view_model.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/quick_items.h"
#include "support/review_grabs.h"
#include "support/settled_grab.h"
#include "support/temporary_app_container.h"
#include "support/test_accounts.h"
#include "support/wait_until.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;
using test::waitUntil;

// Key events carrying each character's text (QTest::keyClicks passes Latin-1 only).
void typeText(QWindow &window, const QString &text) {
  // The characters travel in the event's text and the key code stays unknown, because Cyrillic
  // letters have no use for one here. Each event is a press with its release.
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The servers' answer, scripted per test.
class ScriptedServerSearch final : public ServerSearch {
public:
  // The query is taken by value, as a coroutine may outlive the caller's argument. This one never
  // suspends, so the query is already noted in asked when the call returns, and tests can check it
  // right after the key.
  QCoro::Task<QList<ServerSearchOutcome>> searchServer(QString query) override {
    asked << query;
    co_return outcomes;
  }
  QStringList asked;
  // Read anew at each search, so a test can let the first one fail and the next one succeed.
  QList<ServerSearchOutcome> outcomes;
};

// The search screen alone in a window, over the container as start-up builds
// it, with the servers scripted; input comes as key and mouse events.
class SearchScreen : public ::testing::Test, protected test::TemporaryAppContainer {
protected:
  static void SetUpTestSuite() { test::loadBundledFonts(); }

  // The scripted servers go into the registry before show() builds the screen, so the screen never
  // meets the real search. Accounts come before mail because the cached messages are stored under
  // the id that adding the account returned.
  void SetUp() override {
    openContainer();
    container->registry().provide<ServerSearch>(servers);
    anna =
        await(container->accounts().add(test::exampleAccount(QStringLiteral("a"), QStringLiteral("anna@example.ru"))));
    boris =
        await(container->accounts().add(test::exampleAccount(QStringLiteral("b"), QStringLiteral("boris@yandex.ru"))));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Subjects and categories are matched by index and must have the same length. Three subjects
    // hold the word "отчёт" in either case and one starts with "Билеты"; the result counts in the
    // tests rest on that.
    const QStringList subjects{QStringLiteral("Отчёт за май"), QStringLiteral("Билеты на концерт"),
                               QStringLiteral("Re: отчёт по проекту"), QStringLiteral("Ваш код для входа"),
                               QStringLiteral("Отчёт о доставке заказа")};
    const std::vector<MailCategory> categories{MailCategory::important, MailCategory::newsletters,
                                               MailCategory::important, MailCategory::codes,
                                               MailCategory::notifications};
    QList<ClassifiedSummary> records;
    for (int i = 0; i < subjects.size(); ++i) {
      MailSummary s;
      s.uid = i + 1;
      // The mails lie an hour apart, with the first the oldest: with five subjects, index 0 is
      // five hours back and index 4 one hour back.
      s.date = QDateTime::fromMSecsSinceEpoch(now - (subjects.size() - i) * 3'600'000);
      s.subject = subjects.at(i);
      s.preview = QStringLiteral("Краткое содержание письма для списка");
      s.from = MailContact{QStringLiteral("anna.petrova@example.ru"), QStringLiteral("Анна Петрова")};
      records.append({Classification{categories[size_t(i)], ClassificationSource::heuristics, QString(), {}}, s});
    }
    await(container->mailCache().upsertMessages(anna.id, QStringLiteral("INBOX"), MailboxRole::inbox, 1, records));
  }

  // The theme, the warnings' handler and the container must all be in place before setSource(),
  // which creates the screen and evaluates its bindings. A failed ASSERT in here leaves just this
  // function, not the test that called it.
  void show(QSize size, const QString &mode = QStringLiteral("light")) {
    // Without animations a state change shows its final look at once, which the checks for visible
    // items and the grabs need.
    container->theme().setAnimationDuration(0);
    container->theme().setMode(mode);
    QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
      for (const QQmlError &error : errors) warnings << error.toString();
    });
    container->attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(container->theme().colors().surface);
    view.resize(size);
    view.setSource(QUrl(QStringLiteral("qrc:/Olvik/features/mail/presentation/search/SearchScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << warnings.join(u'\n').toStdString();
    view.show();
    // Key events go to the item with focus, and items get it only in an active window.
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  SearchViewModel *model() {
    return view.rootObject()->findChild<SearchViewModel *>(QStringLiteral("searchViewModel"));
  }
  QQuickItem *named(const QString &name) { return test::findNamedItem(view.rootObject(), name); }
  // Waits twice on purpose. Until the typed text has become the query, the content still belongs
  // to the previous one and would not count as loading, so the second wait alone could pass too
  // early.
  void type(const QString &text) {
    typeText(view, text);
    ASSERT_TRUE(waitUntil([&] { return model()->query() == model()->text().trimmed(); }));
    ASSERT_TRUE(waitUntil([&] { return model()->content() != SearchViewModel::Loading; }));
  }
  void click(const QString &name) {
    QQuickItem *item = named(name);
    ASSERT_TRUE(item && test::onScreen(item)) << name.toStdString();
    // Mouse events take window coordinates, so the item's centre is mapped out of its own
    // coordinate system first. A hidden item stops the click, which would otherwise land on
    // whatever lies there.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
  }

  ScriptedServerSearch servers;
  EmailAccount anna;
  EmailAccount boris;
  // Declared after the servers, so it and the screen in it are destroyed before them, and before
  // the container's base class too.
  QQuickView view;
  QStringList warnings;
};

TEST_F(SearchScreen, typingFindsCachedMailAndTheClearButtonBringsThePromptBack) {
  show({600, 860});
  ASSERT_TRUE(test::onScreen(named(QStringLiteral("searchPrompt"))));
  type(QStringLiteral("отчёт"));
  ASSERT_EQ(model()->content(), SearchViewModel::List);
  // Three of the five subjects match, "Re: отчёт по проекту" among them, so neither the letter
  // case nor the word's place matters.
  EXPECT_EQ(model()->results()->count(), 3);
  EXPECT_FALSE(test::onScreen(named(QStringLiteral("searchPrompt"))));
  EXPECT_TRUE(test::onScreen(named(QStringLiteral("serverSearchButton"))));

  // No wait follows: clearing must show the prompt within the click itself.
  click(QStringLiteral("searchClear"));
  EXPECT_EQ(model()->content(), SearchViewModel::Prompt);
  EXPECT_TRUE(test::onScreen(named(QStringLiteral("searchPrompt"))));
  // The field keeps the focus: typing goes on at once.
  type(QStringLiteral("билеты"));
  EXPECT_EQ(model()->results()->count(), 1);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(SearchScreen, enterSearchesTheServersAndTheLineSaysWhichAccountFailed) {
  servers.outcomes = {{anna.id}, {boris.id, QStringLiteral("Соединение потеряно")}};
  show({600, 860});
  // Uses typeText() and not type(), which would wait for the query to catch up. Return has to work
  // while the typed text is still pending.
  typeText(view, QStringLiteral("концерт"));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(servers.asked, QStringList{QStringLiteral("концерт")});
  ASSERT_TRUE(waitUntil([&] { return model()->serverLine() == SearchViewModel::Failed; }));
  // Only the account that failed is named, by its address; the one whose outcome carries no error
  // text counts as done.
  EXPECT_EQ(model()->serverText(), QStringLiteral("Поиск на серверах выполнен, кроме ящика boris@yandex.ru."));
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("serverSearchResult"))); }));
  EXPECT_TRUE(test::onScreen(named(QStringLiteral("serverSearchButton")))) << "a failed account can be tried again";

  servers.outcomes = {{anna.id}, {boris.id}};
  click(QStringLiteral("serverSearchButton"));
  ASSERT_TRUE(waitUntil([&] { return model()->serverLine() == SearchViewModel::Done; }));
  // Asks for isVisible(), since the item must still exist but be hidden once no account is left to
  // try again.
  EXPECT_FALSE(named(QStringLiteral("serverSearchButton"))->isVisible());
}

TEST_F(SearchScreen, withMessagesSelectedTheScreenCarriesTheSelectionBarsAndBackClearsThem) {
  show({600, 860});
  type(QStringLiteral("отчёт"));
  auto &selection = container->registry().get<MessageSelection>();
  const std::vector<MessageItem> &shown = model()->results()->items();
  // The view-model keeps its rows in a std::vector while the selection wants a QList, hence the
  // copy.
  selection.selectAll(QList<MessageItem>(shown.begin(), shown.end()));
  ASSERT_TRUE(waitUntil([&] { return test::onScreen(named(QStringLiteral("searchSelectionBar"))); }));
  EXPECT_TRUE(test::onScreen(named(QStringLiteral("selectionActions"))));
  container->router().back(); // what Esc or the back button does in the window

  EXPECT_FALSE(selection.active());
  // The selection is cleared at once, but the bar may take some turns of the event loop to
  // disappear, so only this check waits.
  ASSERT_TRUE(waitUntil([&] { return !named(QStringLiteral("searchSelectionBar"))->isVisible(); }));
}

// Review grabs in both themes, narrow and wide.
class SearchScreenGrabs : public SearchScreen, public ::testing::WithParamInterface<const char *> {
protected:
  QString mode() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(SearchScreenGrabs, promptResultsAndTheServersLine) {
  // When every account fails, the line gives one reason for all of them, that of the first
  // outcome; the second text must not appear.
  servers.outcomes = {{anna.id, QStringLiteral("Соединение потеряно")},
                      {boris.id, QStringLiteral("Сервер не отвечает")}};
  show({600, 860}, mode());
  test::keepReviewGrab(test::settledGrab(view), QStringLiteral("search-prompt-narrow-") + mode());
  type(QStringLiteral("отчёт"));
  const QImage narrow = test::settledGrab(view);
  // A blank or unpainted window has only a few colours, so this catches an empty grab before it is
  // kept.
  EXPECT_GT(test::colourCount(narrow), 20);
  test::keepReviewGrab(narrow, QStringLiteral("search-results-narrow-") + mode());

  // The same window is widened instead of a new one being shown, so the query and its results have
  // to survive the change of layout.
  view.resize(1180, 780);
  QTest::keyClick(&view, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return model()->serverLine() == SearchViewModel::Failed; }));
  EXPECT_EQ(model()->serverText(), QStringLiteral("Не удалось выполнить поиск на серверах. Соединение потеряно"));
  test::keepReviewGrab(test::settledGrab(view), QStringLiteral("search-results-wide-failed-") + mode());

  // Typed onto what is already in the field, which makes "отчёт нет такого". No subject holds all
  // these words, so the wait goes straight for the empty state.
  typeText(view, QStringLiteral(" нет такого"));
  ASSERT_TRUE(waitUntil([&] { return model()->content() == SearchViewModel::Empty; }));
  test::keepReviewGrab(test::settledGrab(view), QStringLiteral("search-nothing-wide-") + mode());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, SearchScreenGrabs, ::testing::Values("light", "dark"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace olvik
