// Synchronisation against the test Dovecot on loopback (scripts/test-servers
// start; OLVIK_TEST_SERVERS_DIR as for the tests), each figure beside the bare
// IMAP exchange of the same commands:
//   FirstSync / BareFirstSync      one account's first fill: Inbox, Sent, Junk
//   LoadOlder / BareFetch          paging a 10,000-message Inbox (messages/s);
//                                  BareFetch/refresh_each_page:1 adds the
//                                  NOOP of each loadOlder page
//   PairedPaging                   both in turn in every iteration: the ratio
//                                  of loadOlder's throughput to the bare one's
//   peak_rss_mb (on LoadOlder)     peak resident memory of the process
//   FirstSyncStall / LoadOlderStall the longest the event loop went without
//                                  turning: during a first sync of an account
//                                  of 1,000 messages, one in four a newsletter
//                                  (newsletter_every:1, an Inbox of nothing
//                                  else), and while paging 10,000 with
//                                  loadOlder, one in forty; newsletters of
//                                  60 KB to 1 MB of HTML. max_gap_ms by the
//                                  clock, max_busy_ms the CPU the loop's
//                                  thread spent in that time (what is left
//                                  when the machine is busy), over_16ms the
//                                  gaps longer than a frame
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_client.h"
#include "account/mail_connection.h"
#include "summary/summary_fetch.h"
#include "newsletter_html.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace olvik {
namespace {

struct Servers {
  QString host;
  int port = 0;
  QString password;
  QString mailDir;
  QSslConfiguration ssl;
};

const Servers &servers() {
  static const Servers loaded = [] {
    const QString dir = qEnvironmentVariable("OLVIK_TEST_SERVERS_DIR", QStringLiteral("/tmp/olvik-test-servers"));
    QFile file(dir + QStringLiteral("/servers.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("test servers not running: scripts/test-servers start");
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    Servers s;
    s.host = o.value("host").toString();
    s.port = o.value("imap_tls_port").toInt();
    s.password = o.value("shared_password").toString();
    s.mailDir = o.value("mail_dir").toString();
    s.ssl = QSslConfiguration::defaultConfiguration();
    s.ssl.setCaCertificates(QSslCertificate::fromPath(o.value("ca").toString()));
    return s;
  }();
  return loaded;
}

template <typename T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// The seeded mailboxes that timed runs copy; main() removes them at the end so
// that repeated runs do not fill the servers' mail directory.
QStringList &seededTemplates() {
  static QStringList users;
  return users;
}

// HTML newsletters among the Inbox messages, when asked for; their sizes go
// round 60 KB, 250 KB and 1 MB.
QByteArray newsletterMessage(int n, const QString &date) {
  static const qsizetype sizes[] = {60 * 1024, 250 * 1024, 1024 * 1024};
  static QList<QByteArray> bodies;
  if (bodies.isEmpty())
    for (const qsizetype size : sizes) bodies.append(bench::newsletterHtml(size).toUtf8());
  return QStringLiteral("From: Магазин <news@shop%1.example>\r\nTo: me@olvik.test\r\n"
                        "Subject: Весенняя распродажа %1\r\nMessage-ID: <n%1@shop.example>\r\nDate: %2\r\n"
                        "List-Unsubscribe: <mailto:u@shop.example>\r\nPrecedence: bulk\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
             .arg(n)
             .arg(date)
             .toUtf8() +
         bodies[n % bodies.size()];
}

// Writes messages straight into a fresh user's Maildir (APPEND of 10,000
// messages would dominate the set-up); Dovecot gives them UIDs on first access.
// With newsletterEvery, every so many Inbox messages is a newsletter.
QString seededUser(int inbox, int sent, int junk, int newsletterEvery = 0) {
  const QString user = QStringLiteral("bench-%1@olvik.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
  const QString root = servers().mailDir + u'/' + user + QStringLiteral("/Maildir");
  int n = 0;
  // Mail arrives over time: each message some minutes after the one before.
  const QDateTime first(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
  const auto fill = [&](const QString &folder, int count, int newsletters) {
    for (const char *sub : {"cur", "new", "tmp"}) QDir().mkpath(folder + u'/' + QLatin1String(sub));
    for (int i = 0; i < count; ++i, ++n) {
      const QString date =
          QLocale::c().toString(first.addSecs(qint64(i) * 37 * 60), u"ddd, dd MMM yyyy hh:mm:ss +0000");
      const QByteArray message =
          newsletters > 0 && i % newsletters == 0 ? newsletterMessage(i / newsletters, date) :
          QStringLiteral("From: Sender %1 <sender%2@shop%3.example>\r\nTo: me@olvik.test\r\n"
                         "Subject: Заказ %1 отправлен\r\nMessage-ID: <b%1@shop.example>\r\n"
                         "Date: %4\r\nList-Unsubscribe: <mailto:u@shop.example>\r\n"
                         "Content-Type: text/plain; charset=utf-8\r\n\r\n")
              .arg(n)
              .arg(n % 97)
              .arg(n % 13)
              .arg(date)
              .toUtf8() +
          QByteArray("Здравствуйте! Ваш заказ собран и передан в доставку. ").repeated(20);
      // Named as Dovecot's own delivery names them, with the size (S) and the
      // CRLF size (W, the same here). Without them Dovecot records the sizes
      // it computes in its UID list and rewrites the whole list at every sync.
      QFile file(folder + QStringLiteral("/cur/%1.bench,S=%2,W=%2:2,").arg(n, 8, 10, QLatin1Char('0')).arg(message.size()));
      file.open(QIODevice::WriteOnly);
      file.write(message);
    }
  };
  fill(root, inbox, newsletterEvery);
  fill(root + QStringLiteral("/.Sent"), sent, 0);
  fill(root + QStringLiteral("/.Junk"), junk, 0);
  QProcess::execute("chown", {"-R", "65534:65534", servers().mailDir + u'/' + user});
  seededTemplates().append(user);
  return user;
}

EmailAccount accountFor(const QString &user) {
  json::Json json = {{"id", json::utf8(user)},
                     {"email", json::utf8(user)},
                     {"username", json::utf8(user)},
                     {"imap", {{"host", json::utf8(servers().host)}, {"port", servers().port}, {"security", "tls"}}},
                     {"smtp", {{"host", json::utf8(servers().host)}, {"port", 1}, {"security", "tls"}}}};
  return EmailAccount::fromJson(json);
}

QCoro::Task<MailCredentialsPtr> credentials(EmailAccount account) {
  co_return std::make_shared<PasswordCredentials>(account.username, servers().password);
}

std::unique_ptr<ImapClient> connect(const QString &user) {
  return run(connectImap(ServerEndpoint{servers().host, servers().port, ConnectionSecurity::tls},
                         std::make_shared<PasswordCredentials>(user, servers().password), servers().ssl));
}

// Everything a synchronisation needs, over a fresh in-memory cache.
struct Stack {
  explicit Stack(const QString &user) : account(accountFor(user)) {
    database = run(MailDatabase::openWith(QStringLiteral(":memory:")));
    cache = std::make_unique<MailCache>(database, [] {});
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath("prefs.json"));
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); });
    pool = std::make_unique<ImapPool>(
        ImapPool::connectWith([](EmailAccount a, bool) { return credentials(a); }, servers().ssl));
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return QList<EmailAccount>{account}; },
                                                         cache.get(), pool.get(), classification.get(),
                                                         preferences.get(), &status});
  }
  ~Stack() { run(pool->closeAll()); }

  EmailAccount account;
  QTemporaryDir dir;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<JsonPreferencesStore> preferences;
  std::unique_ptr<ClassificationService> classification;
  std::unique_ptr<ImapPool> pool;
  SyncStatusController status;
  std::unique_ptr<MailSync> sync;
};

// Dovecot builds its index and cache of a folder the first time a client
// reads it, and that first reader pays for it. Every timed run therefore gets
// its own copy of a seeded mailbox that no client has opened, so both sides
// meet the same cold server.
QString freshCopyOf(const QString &templateUser) {
  const QString user = QStringLiteral("bench-%1@olvik.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
  QProcess::execute("cp", {"-a", servers().mailDir + u'/' + templateUser, servers().mailDir + u'/' + user});
  return user;
}

void removeUser(const QString &user) { QDir(servers().mailDir + u'/' + user).removeRecursively(); }

QString firstSyncUser() {
  static const QString seeded = seededUser(10'000, 1'000, 1'000);
  return freshCopyOf(seeded);
}

// The cache is opened before the clock starts, as the application has it open
// long before an account is added; login to logout is timed.
void FirstSync(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = firstSyncUser();
    auto stack = std::make_unique<Stack>(user);
    state.ResumeTiming();
    run(stack->sync->syncAccount(stack->account));
    run(stack->pool->closeAll());
    state.PauseTiming();
    if (stack->status.state(stack->account.id).error) state.SkipWithError("synchronisation failed");
    stack.reset();
    removeUser(user);
    state.ResumeTiming();
  }
}

// The commands of a first fill without the application around them: login,
// LIST, the Sent import's SELECT and FETCH of the last 200 envelopes, per
// folder SELECT, FETCH of the window's UIDs, the summary chunks of 25 with
// their preview starts, LOGOUT.
QCoro::Task<> bareFirstSync(QString user) {
  auto client = connect(user);
  auto listing = client->list(QString(), QStringLiteral("*"));
  co_await listing;
  auto selectingSent = client->select(QStringLiteral("Sent"));
  const ImapSelectInfo sent = co_await selectingSent;
  auto importing = client->fetch(QStringLiteral("%1:%2").arg(std::max<int>(1, sent.exists - 199)).arg(sent.exists),
                                 QStringLiteral("(UID ENVELOPE)"));
  co_await importing;
  for (const auto &[folder, window] : {std::pair{"INBOX", 100}, {"Sent", 50}, {"Junk", 30}}) {
    auto selecting = client->select(QString::fromLatin1(folder));
    const ImapSelectInfo info = co_await selecting;
    auto fetching = client->fetch(QStringLiteral("%1:%2").arg(std::max<int>(1, info.exists - window + 1)).arg(info.exists),
                                  QStringLiteral("(UID)"));
    const auto rows = co_await fetching;
    QList<qint64> uids;
    for (const auto &row : rows)
      if (row.uid) uids.prepend(*row.uid);
    for (qsizetype i = 0; i < uids.size(); i += 25) {
      auto summaries = fetchSummaries(client.get(), uids.mid(i, 25), false);
      co_await summaries;
    }
  }
  auto closing = client->closeQuietly();
  co_await closing;
}

void BareFirstSync(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = firstSyncUser();
    state.ResumeTiming();
    run(bareFirstSync(user));
    state.PauseTiming();
    removeUser(user);
    state.ResumeTiming();
  }
}

QString pagingUser() {
  static const QString seeded = seededUser(10'000, 0, 0);
  return freshCopyOf(seeded);
}

long peakRssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  status.open(QIODevice::ReadOnly);
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// The application's way through the Inbox: login, its newest window, then
// loadOlder until there is nothing older; returns the messages cached.
qint64 pageWithLoadOlder(const QString &user) {
  Stack stack(user);
  const MailFolder inbox{stack.account.id, "INBOX", "INBOX", MailboxRole::inbox, 0};
  run(stack.sync->syncFolder(stack.account, inbox));
  while (run(stack.sync->loadOlder(stack.account, inbox))) {
  }
  return run(stack.cache->uids(stack.account.id, "INBOX")).size();
}

void LoadOlder(benchmark::State &state) {
  qint64 messages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = pagingUser();
    state.ResumeTiming();
    messages += pageWithLoadOlder(user);
    state.PauseTiming();
    removeUser(user);
    state.ResumeTiming();
  }
  state.counters["messages_per_s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = double(peakRssKb()) / 1024.0;
}

// The summary FETCH commands of every page. With refreshEachPage, each page
// also asks for the folder's news with one NOOP, as loadOlder's status step
// does (loadOlder sends it after the page's last FETCH once it is paging on),
// so the figure holds exactly the commands loadOlder sends.
QCoro::Task<qint64> bareFetch(QString user, bool refreshEachPage) {
  auto client = connect(user);
  auto selecting = client->select(QStringLiteral("INBOX"));
  co_await selecting;
  auto searching = client->uidSearch(QStringLiteral("ALL"));
  const QList<quint32> all = co_await searching;
  qint64 fetched = 0;
  for (qsizetype end = all.size(); end > 0; end -= 50) {
    QList<qint64> page;
    for (qsizetype i = std::max<qsizetype>(0, end - 50); i < end; ++i) page.append(all[i]);
    if (refreshEachPage) {
      auto refreshing = client->noop();
      co_await refreshing;
    }
    for (qsizetype i = 0; i < page.size(); i += 25) {
      auto summaries = fetchSummaries(client.get(), page.mid(i, 25), false);
      fetched += (co_await summaries).size();
    }
  }
  auto closing = client->closeQuietly();
  co_await closing;
  co_return fetched;
}

void BareFetch(benchmark::State &state) {
  qint64 messages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = pagingUser();
    state.ResumeTiming();
    messages += run(bareFetch(user, state.range(0) == 1));
    state.PauseTiming();
    removeUser(user);
    state.ResumeTiming();
  }
  state.counters["messages_per_s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}

// loadOlder and the bare exchange in turn within each iteration (which goes
// first alternates), each on its own cold copy, so that the machine's drift
// weighs on both sides alike: our messages per second over the bare client's.
void PairedPaging(benchmark::State &state) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const QString ours = pagingUser();
    const QString bare = pagingUser();
    double oursSeconds = 0;
    double bareSeconds = 0;
    qint64 oursMessages = 0;
    qint64 bareMessages = 0;
    const auto runOurs = [&] {
      QElapsedTimer timer;
      timer.start();
      oursMessages = pageWithLoadOlder(ours);
      oursSeconds = double(timer.nsecsElapsed()) / 1e9;
    };
    const auto runBare = [&] {
      QElapsedTimer timer;
      timer.start();
      bareMessages = run(bareFetch(bare, state.range(0) == 1));
      bareSeconds = double(timer.nsecsElapsed()) / 1e9;
    };
    if (ratios.size() % 2 == 0) {
      runOurs();
      runBare();
    } else {
      runBare();
      runOurs();
    }
    removeUser(ours);
    removeUser(bare);
    state.SetIterationTime(oursSeconds);
    ratios.push_back((double(oursMessages) / oursSeconds) / (double(bareMessages) / bareSeconds));
  }
  double sum = 0;
  for (const double ratio : ratios) sum += ratio;
  state.counters["ratio_mean"] = sum / double(ratios.size());
  state.counters["ratio_min"] = *std::min_element(ratios.cbegin(), ratios.cend());
  state.counters["ratio_max"] = *std::max_element(ratios.cbegin(), ratios.cend());
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Beats every millisecond on the event loop and keeps the longest time
// between two beats, by the clock and by the loop thread's CPU.
class StallMeter {
public:
  StallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
  }
  void start() {
    m_clock.start();
    m_lastWall = 0;
    m_lastCpu = threadCpuMs();
    m_timer.start();
  }
  void stop() {
    beat();
    m_timer.stop();
  }
  double maxGapMs = 0;
  double maxBusyMs = 0;
  int overFrame = 0;

private:
  void beat() {
    const double wall = double(m_clock.nsecsElapsed()) / 1e6;
    const double cpu = threadCpuMs();
    const double gap = wall - m_lastWall;
    maxGapMs = std::max(maxGapMs, gap);
    maxBusyMs = std::max(maxBusyMs, cpu - m_lastCpu);
    if (gap > 16) ++overFrame;
    m_lastWall = wall;
    m_lastCpu = cpu;
  }
  QTimer m_timer;
  QElapsedTimer m_clock;
  double m_lastWall = 0;
  double m_lastCpu = 0;
};

void reportStalls(benchmark::State &state, const StallMeter &meter) {
  state.counters["max_gap_ms"] = meter.maxGapMs;
  state.counters["max_busy_ms"] = meter.maxBusyMs;
  state.counters["over_16ms"] = meter.overFrame;
}

// One in four a newsletter; or, for a folder of nothing else, every one of
// 200 (the first sync reads the newest 100).
QString stallSyncUser(int newsletterEvery) {
  static const QString mixed = seededUser(1'000, 200, 100, 4);
  static const QString newslettersOnly = seededUser(200, 20, 10, 1);
  return freshCopyOf(newsletterEvery == 1 ? newslettersOnly : mixed);
}

void FirstSyncStall(benchmark::State &state) {
  StallMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = stallSyncUser(int(state.range(0)));
    auto stack = std::make_unique<Stack>(user);
    state.ResumeTiming();
    meter.start();
    run(stack->sync->syncAccount(stack->account));
    run(stack->pool->closeAll());
    meter.stop();
    state.PauseTiming();
    if (stack->status.state(stack->account.id).error) state.SkipWithError("synchronisation failed");
    stack.reset();
    removeUser(user);
    state.ResumeTiming();
  }
  reportStalls(state, meter);
}

QString stallPagingUser() {
  static const QString seeded = seededUser(10'000, 0, 0, 40);
  return freshCopyOf(seeded);
}

void LoadOlderStall(benchmark::State &state) {
  StallMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = stallPagingUser();
    state.ResumeTiming();
    meter.start();
    pageWithLoadOlder(user);
    meter.stop();
    state.PauseTiming();
    removeUser(user);
    state.ResumeTiming();
  }
  reportStalls(state, meter);
}

BENCHMARK(FirstSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BareFirstSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(LoadOlder)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BareFetch)->Arg(0)->Arg(1)->ArgName("refresh_each_page")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(PairedPaging)->Arg(0)->Arg(1)->ArgName("refresh_each_page")->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();
BENCHMARK(FirstSyncStall)->Arg(4)->Arg(1)->ArgName("newsletter_every")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadOlderStall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace olvik

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const QString &user : olvik::seededTemplates()) olvik::removeUser(user);
  return 0;
}
