/*
 * Checks the search view-model without a screen: when typed text becomes a query, what the local
 * search finds in a real cache, and what is said about the servers' answers. Time stands still
 * until advance() moves it, and a server search stays open until answer() completes it, so each
 * test decides what happens first. The view-model is created at the first call of model() and can
 * be destroyed early to play the closing of the screen. Local results and server answers arrive
 * through the event loop, so a test settles, waits or drains before it looks.
 */
#include "features/mail/presentation/search/search_view_model.h"

#include "core/settings/json_preferences_store.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "lib/features/mail/presentation/mail_state_fixture.h"
#include "support/drain.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::testAccount;
using test::waitUntil;

// The servers as the screen sees them: each search is held until the test
// answers it with the outcomes it chooses.
class HeldServerSearch final : public ServerSearch {
public:
  // The query is noted before the coroutine suspends, so asked is complete as soon as the call
  // returns. The promise is shared: this coroutine holds it while it waits, and the list holds it
  // for answer().
  QCoro::Task<QList<ServerSearchOutcome>> searchServer(QString query) override {
    asked << query;
    auto answer = std::make_shared<QPromise<QList<ServerSearchOutcome>>>();
    answer->start();
    pending.push_back(answer);
    QFuture<QList<ServerSearchOutcome>> future = answer->future();
    co_return co_await future;
  }

  // Answers the oldest open search, so with two running the first call ends the first one. The
  // promise leaves the list before it is finished, and the waiting coroutine goes on once the
  // event loop runs, which is why tests wait or drain afterwards.
  void answer(QList<ServerSearchOutcome> outcomes) {
    ASSERT_FALSE(pending.empty());
    auto promise = pending.front();
    pending.erase(pending.begin());
    promise->addResult(outcomes);
    promise->finish();
  }

  QStringList asked;
  std::vector<std::shared_ptr<QPromise<QList<ServerSearchOutcome>>>> pending;
};

// The search view-model over a real cache, list state, account list and
// selection, with the servers held by the test and time moved by hand.
class SearchViewModelTest : public test::MailStateTest {
protected:
  void SetUp() override {
    MailStateTest::SetUp();
    for (const char *id : {"a", "b", "c"}) await(accountList.add(testAccount(QString::fromLatin1(id))));
  }

  // Built on first use, so a test can store mail beforehand. After m_model.reset() another call
  // would quietly create a new view-model, so tests that close the screen don't call this again.
  SearchViewModel &model() {
    if (!m_model) {
      SearchViewModel::Services services;
      services.lists = &state();
      services.search = &servers;
      services.accounts = &accountList;
      services.selection = &selection;
      services.clock = &clock;
      m_model = std::make_unique<SearchViewModel>(services);
    }
    return *m_model;
  }

  // Each subject is a minute older than the one before it, and the uids count from 1. Results come
  // newest first, so they keep the order of this list.
  void storeSubjects(const QStringList &subjects) {
    QList<ClassifiedSummary> records;
    qint64 uid = 1;
    for (const QString &subject : subjects) {
      MailSummary s = summary(uid, clock.nowMs() - uid * 60'000);
      s.subject = subject;
      records.append({classified(MailCategory::important), s});
      ++uid;
    }
    await(cache->upsertMessages(QStringLiteral("a"), QStringLiteral("INBOX"), MailboxRole::inbox, 1, records));
  }

  QStringList shownSubjects() {
    QStringList subjects;
    MessageListModel *rows = model().results();
    // There is no result list while the prompt shows; an empty list of subjects then stands for
    // it.
    if (!rows) return subjects;
    for (int i = 0; i < rows->rowCount(); ++i)
      subjects << rows->data(rows->index(i), MessageListModel::SubjectRole).toString();
    return subjects;
  }

  // Moves time; the timers due run from the event loop, as on real time.
  void advance(std::chrono::milliseconds duration) {
    clock.advance(duration);
    test::drainEvents();
  }

  // Returns at once while a typed text is still waiting, because the content isn't loading yet.
  // Call advance() past the delay first.
  void settle() {
    ASSERT_TRUE(waitUntil([this] { return model().content() != SearchViewModel::Loading; }));
  }

  QTemporaryDir dir;
  // The members are built in the order they are declared, and each one uses those above it: the
  // store needs the folder, the repository needs both stores and the account list needs the
  // repository.
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  InMemorySecureStore secrets;
  AccountRepository repository{preferences, secrets};
  AccountsController accountList{repository};
  MessageSelection selection{nullptr};
  HeldServerSearch servers;
  // Declared last and so destroyed first, as it works with pointers to the members above.
  std::unique_ptr<SearchViewModel> m_model;
};

TEST_F(SearchViewModelTest, typingQuicklyRunsOneLocalSearchTwoHundredMillisecondsAfterTheLastKey) {
  storeSubjects({QStringLiteral("Отчёт за май"), QStringLiteral("Счёт от Анны"), QStringLiteral("Отчёт Анны")});
  QSignalSpy queries(&model(), &SearchViewModel::queryChanged);
  // Each key comes 150 ms after the one before, less than the 200 ms delay, so it starts the wait
  // again. After the last key 150 ms have passed, and the next 50 ms complete the delay.
  for (const char *typed : {"о", "от", "отч", "отчёт", "отчёт ", "отчёт а", "отчёт ан"}) {
    model().setText(QString::fromUtf8(typed));
    advance(150ms);
  }
  EXPECT_EQ(queries.count(), 0);
  EXPECT_EQ(model().content(), SearchViewModel::Prompt);

  advance(50ms);
  EXPECT_EQ(queries.count(), 1);
  EXPECT_EQ(model().query(), QStringLiteral("отчёт ан"));
  settle();
  // "Счёт от Анны" is left out although it has "ан", since it lacks "отчёт"; "Отчёт за май" lacks
  // "ан". The last word may be just the beginning of one in the subject.
  EXPECT_EQ(shownSubjects(), QStringList{QStringLiteral("Отчёт Анны")}); // every word, any case

  model().setText(QStringLiteral("  отчёт  "));
  advance(200ms);
  EXPECT_EQ(model().query(), QStringLiteral("отчёт")); // trimmed
  settle();
  EXPECT_EQ(shownSubjects(), (QStringList{QStringLiteral("Отчёт за май"), QStringLiteral("Отчёт Анны")}));

  model().setText(QStringLiteral("нет такого"));
  advance(200ms);
  settle();
  EXPECT_EQ(model().content(), SearchViewModel::Empty);
}

TEST_F(SearchViewModelTest, clearingShowsThePromptAtOnceAndKeepsItAlsoWithinTheDebounce) {
  storeSubjects({QStringLiteral("Отчёт за май")});
  struct Case {
    const char *name;
    bool queryShownFirst; // the last key's update had fired before the clear
  };
  // The two cases differ in what clear() has to undo: in the first the results are already shown,
  // in the second the update is still pending with 80 of its 200 ms to go.
  for (const Case &c : {Case{"after the results", true}, Case{"within 200 ms of the last key", false}}) {
    model().setText(QStringLiteral("отчёт"));
    if (c.queryShownFirst) {
      advance(200ms);
      settle();
      ASSERT_EQ(model().content(), SearchViewModel::List) << c.name;
    } else {
      advance(120ms);
    }
    model().clear();
    EXPECT_EQ(model().text(), QString()) << c.name;
    EXPECT_EQ(model().query(), QString()) << c.name;
    EXPECT_EQ(model().content(), SearchViewModel::Prompt) << c.name;
    EXPECT_EQ(model().results(), nullptr) << c.name;
    // Well past the delay, so an update that clear() had failed to cancel would have fired by now.
    advance(1s);
    EXPECT_EQ(model().content(), SearchViewModel::Prompt) << c.name << ": a pending update brought the query back";
  }
}

TEST_F(SearchViewModelTest, theSearchKeySearchesTheServersBeforeTheDebounceAndReportsUntilTheQueryChanges) {
  model().setText(QStringLiteral("  счёт "));
  // Takes the text as it stands, trimmed, and makes it the query without waiting for the timer
  // that the typing started.
  model().searchServer();
  EXPECT_EQ(model().query(), QStringLiteral("счёт")) << "without waiting for the debounce";
  EXPECT_EQ(model().serverLine(), SearchViewModel::Searching);
  EXPECT_EQ(servers.asked, QStringList{QStringLiteral("счёт")});

  servers.answer({{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
  ASSERT_TRUE(waitUntil([this] { return model().serverLine() != SearchViewModel::Searching; }));
  EXPECT_EQ(model().serverLine(), SearchViewModel::Done);
  EXPECT_EQ(model().serverText(), QStringLiteral("Поиск на серверах выполнен."));
  advance(200ms); // the update the typing started gives the same query
  EXPECT_EQ(model().serverLine(), SearchViewModel::Done);

  // A different query makes the earlier answer meaningless, so the line goes back to offering a
  // search.
  model().setText(QStringLiteral("счёт за"));
  advance(200ms);
  EXPECT_EQ(model().serverLine(), SearchViewModel::Offer);

  model().clear();
  model().searchServer(); // an empty field searches nothing
  // Still the one search from the start of the test: the call after clear() never reached the
  // servers.
  EXPECT_EQ(servers.asked.size(), 1);
}

// Outcomes of unknown accounts are dropped before the failures are counted. If none is left the
// search is done, if all have failed the first reason is given, and otherwise the failed addresses
// are listed. In the last row "gone" succeeded but doesn't count, so a, b and c are all that
// remain, all failed, and the text takes the reason of a.
TEST_F(SearchViewModelTest, saysWhichAccountsTheServerSearchFailedIn) {
  const QString lost = QStringLiteral("Соединение потеряно");
  const QString refused = QStringLiteral("Сервер отказал");
  struct Case {
    QList<ServerSearchOutcome> outcomes;
    SearchViewModel::ServerLine line;
    QString text;
  };
  const std::vector<Case> cases{
      {{{"a"}, {"b"}, {"c"}}, SearchViewModel::Done, QStringLiteral("Поиск на серверах выполнен.")},
      {{}, SearchViewModel::Done, QStringLiteral("Поиск на серверах выполнен.")},
      {{{"a", lost}, {"b", refused}, {"c", lost}},
       SearchViewModel::Failed,
       QStringLiteral("Не удалось выполнить поиск на серверах. Соединение потеряно")},
      {{{"a"}, {"b", refused}, {"c"}},
       SearchViewModel::Failed,
       QStringLiteral("Поиск на серверах выполнен, кроме ящика b@olvik.test.")},
      {{{"a", lost}, {"b"}, {"c", refused}},
       SearchViewModel::Failed,
       QStringLiteral("Поиск на серверах выполнен, кроме ящиков a@olvik.test, c@olvik.test.")},
      // An account removed while its search ran counts for nothing.
      {{{"a"}, {"gone", lost}, {"c"}}, SearchViewModel::Done, QStringLiteral("Поиск на серверах выполнен.")},
      {{{"a", refused}, {"gone"}, {"b", lost}, {"c", lost}},
       SearchViewModel::Failed,
       QStringLiteral("Не удалось выполнить поиск на серверах. Сервер отказал")},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // A new query for each row, so that the line left by the row before can't be mistaken for this
    // row's answer.
    model().setText(QStringLiteral("запрос %1").arg(i));
    model().searchServer();
    servers.answer(cases[i].outcomes);
    ASSERT_TRUE(waitUntil([this] { return model().serverLine() != SearchViewModel::Searching; })) << i;
    EXPECT_EQ(model().serverLine(), cases[i].line) << i;
    EXPECT_EQ(model().serverText(), cases[i].text) << i;
  }
}

TEST_F(SearchViewModelTest, onlyTheLatestServerSearchSpeaksAndNoneAfterTheScreenWent) {
  model().setText(QStringLiteral("первый"));
  model().searchServer();
  model().setText(QStringLiteral("второй"));
  model().searchServer();
  // This failure belongs to the first search, whose query has been replaced. It must change
  // nothing, as the second search is still open.
  servers.answer({{QStringLiteral("a"), QStringLiteral("Соединение потеряно")}});
  test::drainEvents();
  EXPECT_EQ(model().serverLine(), SearchViewModel::Searching) << "the first search's end is not the second's";
  servers.answer({{QStringLiteral("a")}});
  ASSERT_TRUE(waitUntil([this] { return model().serverLine() == SearchViewModel::Done; }));

  model().setText(QStringLiteral("третий"));
  model().searchServer();
  // Destroys the view-model while its third search is open. The promise lives on in the servers,
  // so the answer below still completes and finds its receiver gone.
  m_model.reset();
  servers.answer({{QStringLiteral("a")}}); // must not touch the view-model that went
  test::drainEvents();
}

TEST_F(SearchViewModelTest, leavingTheScreenClearsTheSelectionAfterTheCurrentEventAndDropsThePendingUpdate) {
  storeSubjects({QStringLiteral("Отчёт за май")});
  model().setText(QStringLiteral("отчёт"));
  advance(200ms);
  settle();
  const std::vector<MessageItem> &shown = model().results()->items();
  // Copied out of the view-model's own list, which goes away with the reset below; the reference
  // must not be used after that.
  selection.selectAll(QList<MessageItem>(shown.begin(), shown.end()));
  ASSERT_TRUE(selection.active());

  // Leaves an update pending when the view-model is destroyed, which is the second thing this test
  // is about.
  model().setText(QStringLiteral("отчёт за"));
  m_model.reset();
  EXPECT_TRUE(selection.active()) << "cleared within the event that closed the screen";
  advance(1s); // the dropped update fires into nothing
  // The selection outlives the screen, so clearing it is put off to a later turn of the event
  // loop, and the test has to wait for that.
  ASSERT_TRUE(waitUntil([this] { return !selection.active(); }));
}

} // namespace
} // namespace olvik
