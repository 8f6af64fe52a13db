// Synchronisation against the test Dovecot on loopback (scripts/test-servers
// start; OLVIK_TEST_SERVERS_DIR as for the tests), over a realistic corpus
// (multipart, RFC 2047 Cyrillic headers, HTML newsletters, attachments: the
// IMAP baseline's generator, gen_messages.py), with the cache in a mail.db
// file in a temporary folder, opened as the application opens it. Each figure
// stands beside the bare exchange: a minimal client that sends the very
// commands our client sent (recorded on the wire) and only reads each answer
// to its tagged end. Both sides run in turn in every iteration, the first
// alternating, each on its own cold copy of the mailbox.
//   FirstSync      one account's first fill (Inbox, Sent, Junk); ratio = our
//                  time over the bare time (goal <= 1.3)
//   LoadOlder      a 10,000-message Inbox paged to its end with loadOlder;
//                  ratio = our messages/s over the bare ones (goal >= 0.7)
//   InboxQuery     latency of an inbox page of 100 rows asked again and again
//                  from a screen thread while loadOlder writes, and then on the
//                  idle database (goal: p99 while writing <= 2 x idle p99)
//   peak_rss_mb    peak resident memory of the process
//   FirstSyncStall / LoadOlderStall  the longest the event loop went without
//                  turning: during a first sync of 1,000 messages, one in four
//                  an HTML newsletter of 60 KB to 1 MB (newsletter_every:1, an
//                  Inbox of nothing else), and while paging 10,000 with
//                  loadOlder, one in forty. max_gap_ms by the clock,
//                  max_busy_ms the CPU the loop's thread spent in that time
//                  (what is left when the machine is busy), over_16ms the gaps
//                  longer than a frame
#include "account/mail_connection.h"
#include "bare_imap.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_client.h"
#include "newsletter_html.h"
#include "run_task.h"
#include "summary/summary_fetch.h"
#include "test_servers_info.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace olvik {
namespace {

using bench::BareImapClient;
using bench::RecordedConnection;
using bench::RecordingDevice;

using Servers = bench::TestServersInfo;

const Servers &servers() {
  static const Servers loaded = [] {
    const std::optional<Servers> found = bench::loadTestServers();
    if (!found) qFatal("test servers not running: scripts/test-servers start");
    return *found;
  }();
  return loaded;
}

using bench::run;

// The seeded mailboxes that timed runs copy; main() removes them at the end so
// that repeated runs do not fill the servers' mail directory.
QStringList &seededTemplates() {
  static QStringList users;
  return users;
}

// The generator of the IMAP baseline writes a deterministic corpus as .eml
// files; it is made once per machine and kept (OLVIK_BENCH_CORPUS_DIR, by
// default in the temporary folder).
constexpr int kCorpusSize = 12'000;

QString corpusDir(int count = kCorpusSize) {
  const QString dir =
      qEnvironmentVariable("OLVIK_BENCH_CORPUS_DIR", QDir::tempPath() + QStringLiteral("/olvik-bench-corpus")) +
      QStringLiteral("/%1").arg(count);
  if (QFile::exists(dir + QStringLiteral("/%1.eml").arg(count, 5, 10, QLatin1Char('0')))) return dir;
  const QString generator = qEnvironmentVariable("OLVIK_MAIL_GENERATOR", QStringLiteral(OLVIK_MAIL_GENERATOR));
  std::fprintf(stderr, "generating %d messages with %s …\n", count, qPrintable(generator));
  if (QProcess::execute("/usr/bin/python3", {generator, "--dump", dir, "--count", QString::number(count)}) != 0)
    qFatal("the mail generator failed (OLVIK_MAIL_GENERATOR)");
  return dir;
}

// Copies the corpus straight into a fresh user's Maildir (APPEND of 10,000
// messages would dominate the set-up): the oldest messages to Sent and Junk,
// the newest `inbox` to the Inbox. Dovecot gives them UIDs on first access,
// in name order, which is date order.
// An HTML newsletter; the sizes go round 60 KB, 250 KB and 1 MB.
QByteArray newsletterMessage(int n) {
  static const qsizetype sizes[] = {60 * 1024, 250 * 1024, 1024 * 1024};
  static QList<QByteArray> bodies;
  if (bodies.isEmpty())
    for (const qsizetype size : sizes) bodies.append(bench::newsletterHtml(size).toUtf8());
  const QString date =
      QLocale::c().toString(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addSecs(qint64(n) * 37 * 60),
                            u"ddd, dd MMM yyyy hh:mm:ss +0000");
  return QStringLiteral("From: Магазин <news@shop%1.example>\r\nTo: me@olvik.test\r\n"
                        "Subject: Весенняя распродажа %1\r\nMessage-ID: <n%1@shop.example>\r\nDate: %2\r\n"
                        "List-Unsubscribe: <mailto:u@shop.example>\r\nPrecedence: bulk\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
             .arg(n)
             .arg(date)
             .toUtf8() +
         bodies[n % bodies.size()];
}

// With newsletterEvery, every so many Inbox messages is a newsletter instead.
QString seededUser(int inbox, int sent, int junk, int newsletterEvery = 0) {
  if (inbox + sent + junk > kCorpusSize) qFatal("the corpus holds fewer messages");
  const QString corpus = corpusDir();
  const QString user = QStringLiteral("bench-%1@olvik.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
  const QString root = servers().mailDir + u'/' + user + QStringLiteral("/Maildir");
  int n = 0;
  const auto fill = [&](const QString &folder, int count, int newsletters = 0) {
    for (const char *sub : {"cur", "new", "tmp"}) QDir().mkpath(folder + u'/' + QLatin1String(sub));
    for (int i = 0; i < count; ++i) {
      ++n;
      if (newsletters > 0 && i % newsletters == 0) {
        const QByteArray message = newsletterMessage(n);
        QFile file(folder +
                   QStringLiteral("/cur/%1.bench,S=%2,W=%2:2,").arg(n, 8, 10, QLatin1Char('0')).arg(message.size()));
        file.open(QIODevice::WriteOnly);
        file.write(message);
        continue;
      }
      const QString source = corpus + QStringLiteral("/%1.eml").arg(n, 5, 10, QLatin1Char('0'));
      const qint64 size = QFileInfo(source).size();
      // Named as Dovecot's own delivery names them, with the size (S) and the
      // CRLF size (W, the same: the corpus is written with CRLF). Without them
      // Dovecot records the sizes it computes in its UID list and rewrites the
      // whole list at every sync.
      QFile::copy(source,
                  folder + QStringLiteral("/cur/%1.bench,S=%2,W=%2:2,").arg(n, 8, 10, QLatin1Char('0')).arg(size));
    }
  };
  fill(root + QStringLiteral("/.Sent"), sent);
  fill(root + QStringLiteral("/.Junk"), junk);
  fill(root, inbox, newsletterEvery);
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

// Our client's sessions, with every command recorded on the wire.
ImapPool::Connect recordingConnect(QList<RecordedConnection> *record) {
  return [record](EmailAccount account) -> QCoro::Task<std::unique_ptr<ImapSession>> {
    record->append(RecordedConnection{});
    auto *socket = new QSslSocket;
    socket->setSslConfiguration(servers().ssl);
    socket->connectToHostEncrypted(servers().host, quint16(servers().port));
    // Blocking, in the untimed recording run only.
    if (!socket->waitForEncrypted(30000)) throw std::runtime_error("no TLS session");
    auto client = std::make_unique<ImapClient>();
    auto *device = new RecordingDevice(socket, &record->last());
    device->setParent(client.get());
    auto connecting = client->connectToDevice(device);
    co_await connecting;
    auto login = client->login(account.username, servers().password);
    co_await login;
    co_return ImapSession::over(std::move(client), false);
  };
}

// Everything a synchronisation needs, over a fresh mail.db in a temporary
// folder, as the application opens it. With a record, the commands of every
// connection are recorded.
struct Stack {
  explicit Stack(const QString &user, QList<RecordedConnection> *record = nullptr) : account(accountFor(user)) {
    database = run(MailDatabase::openWith(dir.filePath("mail.db")));
    cache = std::make_unique<MailCache>(database, [] {});
    preferences = std::make_unique<JsonPreferencesStore>(dir.filePath("prefs.json"));
    classification = std::make_unique<ClassificationService>(*cache, [](const QString &) { return QSet<QString>(); });
    pool = std::make_unique<ImapPool>(
        record ? recordingConnect(record)
               : ImapPool::connectWith([](EmailAccount a, bool) { return credentials(a); }, servers().ssl));
    sync = std::make_unique<MailSync>(MailSync::Services{[this] { return QList<EmailAccount>{account}; }, cache.get(),
                                                         pool.get(), classification.get(), preferences.get(), &status});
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

double secondsOf(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Our first fill, login to logout. The cache is opened before the clock
// starts, as the application has it open long before an account is added.
double ourFirstSync(const QString &user, QList<RecordedConnection> *record = nullptr) {
  Stack stack(user, record);
  QElapsedTimer timer;
  timer.start();
  run(stack.sync->syncAccount(stack.account));
  run(stack.pool->closeAll());
  const double seconds = secondsOf(timer);
  if (stack.status.state(stack.account.id).error) qFatal("synchronisation failed");
  return seconds;
}

// The application's way through the Inbox: login, its newest window, then
// loadOlder until there is nothing older, then logout; returns the messages
// cached.
qint64 pageWithLoadOlder(Stack &stack) {
  const MailFolder inbox{stack.account.id, "INBOX", "INBOX", MailboxRole::inbox, 0};
  run(stack.sync->syncFolder(stack.account, inbox));
  while (run(stack.sync->loadOlder(stack.account, inbox))) {
  }
  run(stack.pool->closeAll());
  return run(stack.cache->uids(stack.account.id, "INBOX")).size();
}

std::pair<double, qint64> ourPaging(const QString &user, QList<RecordedConnection> *record = nullptr) {
  Stack stack(user, record);
  QElapsedTimer timer;
  timer.start();
  const qint64 messages = pageWithLoadOlder(stack);
  return {secondsOf(timer), messages};
}

// The commands our client sends for a scenario, recorded once on a cold copy
// of its own (an untimed run that also warms the machine up).
template <typename Ours>
QList<RecordedConnection> recorded(QString (*userFor)(), Ours ours) {
  const QString user = userFor();
  QList<RecordedConnection> record;
  ours(user, &record);
  removeUser(user);
  for (RecordedConnection &connection : record) connection.user = user.toUtf8();
  return record;
}

// The recorded commands on the user's own copy: its name in place of the
// recording's in LOGIN.
double bareReplay(const QString &user, const QList<RecordedConnection> &record) {
  QElapsedTimer timer;
  timer.start();
  for (const RecordedConnection &connection : record) {
    BareImapClient client(servers().host, servers().port, servers().ssl);
    client.replay(connection, user.toUtf8());
  }
  return secondsOf(timer);
}

struct Figures {
  double min = 0;
  double median = 0;
  double max = 0;
  double mean = 0;
};

Figures figuresOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (const double v : values) sum += v;
  return {values.front(), values[values.size() / 2], values.back(), sum / double(values.size())};
}

// Ours and the bare replay in turn in every iteration (which goes first
// alternates), each on its own cold copy, so the machine's drift weighs on
// both sides alike. `ratio` turns one iteration's two times into the figure
// of the goal.
template <typename Ours>
void paired(benchmark::State &state, QString (*userFor)(), const QList<RecordedConnection> &record, Ours ours,
            double (*ratio)(double oursSeconds, double bareSeconds)) {
  std::vector<double> oursTimes, bareTimes, ratios;
  for (auto _ : state) {
    const QString forOurs = userFor();
    const QString forBare = userFor();
    double oursSeconds = 0;
    double bareSeconds = 0;
    const auto runOurs = [&] { oursSeconds = ours(forOurs); };
    const auto runBare = [&] { bareSeconds = bareReplay(forBare, record); };
    if (ratios.size() % 2 == 0) {
      runOurs();
      runBare();
    } else {
      runBare();
      runOurs();
    }
    removeUser(forOurs);
    removeUser(forBare);
    state.SetIterationTime(oursSeconds);
    oursTimes.push_back(oursSeconds);
    bareTimes.push_back(bareSeconds);
    ratios.push_back(ratio(oursSeconds, bareSeconds));
  }
  const Figures o = figuresOf(oursTimes);
  const Figures b = figuresOf(bareTimes);
  const Figures r = figuresOf(ratios);
  state.counters["ours_ms_min"] = o.min * 1e3;
  state.counters["ours_ms_median"] = o.median * 1e3;
  state.counters["bare_ms_min"] = b.min * 1e3;
  state.counters["bare_ms_median"] = b.median * 1e3;
  state.counters["ratio_mean"] = r.mean;
  state.counters["ratio_min"] = r.min;
  state.counters["ratio_max"] = r.max;
  state.counters["ratio_of_minima"] = ratio(o.min, b.min);
}

void FirstSync(benchmark::State &state) {
  static const QList<RecordedConnection> record =
      recorded(firstSyncUser, [](const QString &user, QList<RecordedConnection> *r) { ourFirstSync(user, r); });
  paired(
      state, firstSyncUser, record, [](const QString &user) { return ourFirstSync(user); },
      [](double ours, double bare) { return ours / bare; });
}

qint64 &pagedMessages() {
  static qint64 messages = 0;
  return messages;
}

void LoadOlder(benchmark::State &state) {
  static const QList<RecordedConnection> record =
      recorded(pagingUser, [](const QString &user, QList<RecordedConnection> *r) { ourPaging(user, r); });
  paired(
      state, pagingUser, record,
      [](const QString &user) {
        const auto [seconds, messages] = ourPaging(user);
        pagedMessages() = messages;
        return seconds;
      },
      // Messages per second, ours over the bare ones: the same messages.
      [](double ours, double bare) { return bare / ours; });
  state.counters["messages"] = double(pagedMessages());
  state.counters["peak_rss_mb"] = double(peakRssKb()) / 1024.0;
}

// A screen on a thread of its own asking for the unified inbox's first 100
// rows, again and again with a short pause, as a list re-queries after each
// written chunk; the latency of each answer in milliseconds.
class Screen {
public:
  explicit Screen(MailCache &cache) : m_cache(cache) {}

  void start(int maxQueries = std::numeric_limits<int>::max()) {
    m_stop = false;
    m_thread.reset(QThread::create([this, maxQueries] {
      for (int i = 0; i < maxQueries && !m_stop; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(m_cache.inbox(std::nullopt, std::nullopt, 100));
        m_latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        QThread::msleep(5);
      }
    }));
    m_thread->start();
  }

  std::vector<double> stop() {
    m_stop = true;
    m_thread->wait();
    return std::exchange(m_latencies, {});
  }

  std::vector<double> finish() {
    m_thread->wait();
    return std::exchange(m_latencies, {});
  }

private:
  MailCache &m_cache;
  std::unique_ptr<QThread> m_thread;
  std::atomic<bool> m_stop = false;
  std::vector<double> m_latencies;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t rank = size_t(std::ceil(p * double(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void InboxQuery(benchmark::State &state) {
  std::vector<double> busy, idle;
  for (auto _ : state) {
    const QString user = pagingUser();
    {
      Stack stack(user);
      Screen screen(*stack.cache);
      screen.start();
      pageWithLoadOlder(stack);
      const std::vector<double> during = screen.stop();
      busy.insert(busy.end(), during.begin(), during.end());
      // The same queries with the same rows, nothing writing.
      screen.start(int(during.size()));
      const std::vector<double> after = screen.finish();
      idle.insert(idle.end(), after.begin(), after.end());
    }
    removeUser(user);
  }
  state.counters["queries"] = double(busy.size());
  state.counters["busy_p50_ms"] = percentile(busy, 0.5);
  state.counters["busy_p99_ms"] = percentile(busy, 0.99);
  state.counters["idle_p50_ms"] = percentile(idle, 0.5);
  state.counters["idle_p99_ms"] = percentile(idle, 0.99);
  state.counters["p99_ratio"] = percentile(busy, 0.99) / percentile(idle, 0.99);
}

// Writes the answers Dovecot gives to our client's summary fetches of the
// corpus's newest `count` Inbox messages (chunks of 25, newest first, as the
// first fill and loadOlder fetch them), for the parser benchmark: the
// commands our client sent and each whole answer, as the bare client read it.
// Format: "uids FIRST LAST\r\n", then per command "C " text "\r\n", then
// "A " byte count "\r\n" and the answer (its tagged line included).
void recordFetchAnswers(const QString &path, int count) {
  const QString user = pagingUser();
  QList<RecordedConnection> record;
  const qint64 last = 10'000;
  const qint64 first = last - count + 1;
  {
    auto *socket = new QSslSocket;
    socket->setSslConfiguration(servers().ssl);
    socket->connectToHostEncrypted(servers().host, quint16(servers().port));
    if (!socket->waitForEncrypted(30000)) qFatal("no TLS session");
    record.append(RecordedConnection{});
    auto *device = new RecordingDevice(socket, &record.last());
    ImapClient client;
    device->setParent(&client);
    run(client.connectToDevice(device));
    run(client.login(user, servers().password));
    run(client.select(QStringLiteral("INBOX")));
    for (qint64 top = last; top >= first; top -= 25) {
      QList<qint64> uids;
      for (qint64 uid = std::max(first, top - 24); uid <= top; ++uid) uids.append(uid);
      run(fetchSummaries(&client, uids, false));
    }
    client.disconnectFromServer();
  }
  record.first().user = user.toUtf8();
  removeUser(user);
  // The answers, on a cold copy of their own.
  const QString bare = pagingUser();
  QList<QByteArray> answers;
  BareImapClient(servers().host, servers().port, servers().ssl).replay(record.first(), bare.toUtf8(), &answers);
  removeUser(bare);
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write the recording");
  out.write(QByteArray("uids ") + QByteArray::number(first) + ' ' + QByteArray::number(last) + "\r\n");
  const QList<RecordedConnection::Command> &commands = record.first().commands;
  for (qsizetype i = 0; i < commands.size(); ++i) {
    // The login and the folder are the bench's own business.
    if (!commands[i].text.startsWith("UID FETCH ")) continue;
    out.write("C " + commands[i].text + "\r\nA " + QByteArray::number(answers[i].size()) + "\r\n" + answers[i]);
  }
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
    const auto error = stack->status.state(stack->account.id).error;
    stack.reset();
    removeUser(user);
    if (error) {
      state.SkipWithError(("synchronisation failed: " + failureText(error).toStdString()).c_str());
      break;
    }
    state.ResumeTiming();
  }
  reportStalls(state, meter);
}

void LoadOlderStall(benchmark::State &state) {
  static const QString seeded = seededUser(10'000, 0, 0, 40);
  StallMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    const QString user = freshCopyOf(seeded);
    auto stack = std::make_unique<Stack>(user);
    state.ResumeTiming();
    meter.start();
    pageWithLoadOlder(*stack);
    meter.stop();
    state.PauseTiming();
    stack.reset();
    removeUser(user);
    state.ResumeTiming();
  }
  reportStalls(state, meter);
}

BENCHMARK(FirstSync)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();
BENCHMARK(LoadOlder)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();
BENCHMARK(InboxQuery)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(FirstSyncStall)
    ->Arg(4)
    ->Arg(1)
    ->ArgName("newsletter_every")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(LoadOlderStall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace olvik

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // --record-fetch=FILE writes the parser benchmark's recording and stops.
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (!arg.startsWith("--record-fetch=")) continue;
    olvik::recordFetchAnswers(QString::fromLocal8Bit(arg.mid(15)), 200);
    for (const QString &user : olvik::seededTemplates()) olvik::removeUser(user);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const QString &user : olvik::seededTemplates()) olvik::removeUser(user);
  return 0;
}
