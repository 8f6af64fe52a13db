// Memory of the real program and every process it starts (the web engine's
// helpers), as proportional resident memory (PSS, /proc/<pid>/smaps_rollup):
// idle over one account with 10,000 cached messages before any HTML mail is
// opened, then after opening 50 cached HTML newsletters one after another
// (each until its page has loaded, then back to the inbox). Counters: both
// figures, the growth, and the share of the main process. The program is the
// end-to-end host (tests/e2e/host) in a private home, driven through its test
// driver; the test servers must be running (scripts/test-servers start), for
// the driver's trust set-up, though the account itself never reaches them.
// With OLVIK_BENCH_SMAPS_DIR set, each process's /proc/<pid>/smaps is copied
// there at both points (idle-<pid>-<name>, after-<pid>-<name>), to see where
// the memory goes.

#include "features/accounts/domain/account_secret.h"
#include "features/accounts/domain/email_account.h"
#include "mail_fixture.h"
#include "newsletter_html.h"
#include "resident_memory.h"
#include "support/host_program.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace olvik;

namespace {

constexpr int kCached = 10'000;
constexpr int kOpened = 50;
const QString kAccount = QStringLiteral("account-1");

// The account the fixture's messages belong to; nothing listens on its port,
// so synchronisation fails at once and leaves the cache as it is.
EmailAccount benchAccount() {
  EmailAccount account;
  account.id = kAccount;
  account.email = QStringLiteral("me@olvik.test");
  account.username = account.email;
  account.imap = ServerEndpoint{QStringLiteral("127.0.0.1"), 9, ConnectionSecurity::tls};
  account.smtp = account.imap;
  account.createdAt = QDateTime::currentDateTime();
  return account;
}

// The profile's cache: the inbox, and HTML bodies of different lengths (short
// notices to a long, tall digest) for the first kOpened messages.
void writeCache(const QString &dataDir) {
  QDir().mkpath(dataDir);
  auto database = bench::await(MailDatabase::openWith(QDir(dataDir).filePath(QStringLiteral("mail.db"))));
  MailCache cache(database, [] {});
  bench::await(cache.upsertMessages(kAccount, QStringLiteral("INBOX"), MailboxRole::inbox, 1,
                                    bench::MailFixture().inbox(kCached)));
  static const qsizetype sizes[] = {8 * 1024, 30 * 1024, 90 * 1024, 300 * 1024};
  for (int uid = 1; uid <= kOpened; ++uid)
    bench::await(cache.saveBody({kAccount, QStringLiteral("INBOX"), uid},
                                MessageBody{bench::newsletterHtml(sizes[uid % 4], uid), std::nullopt, {}}));
}

// Waits until the program's memory stops moving (less than 1 MiB over a
// second), at most 20 s; its last figure in KiB.
qint64 settledKiB(qint64 pid) {
  qint64 last = bench::residentKiB(pid);
  const QDeadlineTimer deadline(20'000);
  while (!deadline.hasExpired()) {
    QThread::msleep(1000);
    const qint64 now = bench::residentKiB(pid);
    if (std::abs(now - last) < 1024) return now;
    last = now;
  }
  return last;
}

// Copies the memory maps of `pid` and its descendants into `dir`.
void saveMaps(qint64 pid, const QString &dir, const QString &tag) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
  // The kernel gives these files no size, so they are read, not copied.
  QFile maps(QStringLiteral("/proc/%1/smaps").arg(pid));
  QFile copy(QDir(dir).filePath(QStringLiteral("%1-%2-%3").arg(tag).arg(pid).arg(name)));
  if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) copy.write(maps.readAll());
  for (const qint64 child : bench::childProcesses(pid)) saveMaps(child, dir, tag);
}

void BM_ProgramMemory(benchmark::State &state) {
  for (auto _ : state) {
    test::HostProgram program;
    program.seedAccount(benchAccount(), std::make_shared<PasswordSecret>(QStringLiteral("unused")));
    writeCache(program.dataDir());
    if (!program.start()) {
      state.SkipWithError("the program did not start (are the test servers running?)");
      return;
    }
    if (!program.waitFor(QStringLiteral("MailLists.inboxMessages('', '').count > 0"), 60'000)) {
      state.SkipWithError("the inbox never showed");
      return;
    }
    const qint64 pid = program.pid();
    const qint64 idle = settledKiB(pid);
    const qint64 idleMain = bench::ownResidentKiB(pid);
    const QString maps = qEnvironmentVariable("OLVIK_BENCH_SMAPS_DIR");
    if (!maps.isEmpty()) saveMaps(pid, maps, QStringLiteral("idle"));

    const QString vm = QStringLiteral("driver.find('messageViewModel')");
    const QString page = QStringLiteral("driver.find('htmlPage')");
    for (int uid = 1; uid <= kOpened; ++uid) {
      program.eval(QStringLiteral("Router.push('/message/%1/%2')").arg(kAccount).arg(uid));
      if (!program.waitFor(vm + QStringLiteral(" !== null && ") + vm + QStringLiteral(".body.loaded && ") + page +
                               QStringLiteral(" !== null && ") + page + QStringLiteral(".loadProgress === 100 && !") +
                               page + QStringLiteral(".loading"),
                           60'000)) {
        state.SkipWithError(("a message's page never loaded: " + program.errors()).toStdString().c_str());
        return;
      }
      program.eval(QStringLiteral("Router.pop()"));
      if (!program.waitFor(vm + QStringLiteral(" === null"), 10'000)) {
        // A pop that came while the page was still sliding in can be lost.
        program.eval(QStringLiteral("if (Router.location.startsWith('/message/')) Router.pop()"));
      }
      if (!program.waitFor(vm + QStringLiteral(" === null"), 20'000)) {
        state.SkipWithError(("a message screen stayed after going back, at " +
                             program.eval(QStringLiteral("Router.location")).toString() + ": " + program.errors())
                                .toStdString()
                                .c_str());
        return;
      }
    }
    const qint64 after = settledKiB(pid);
    if (!maps.isEmpty()) saveMaps(pid, maps, QStringLiteral("after"));
    state.counters["idle_MiB"] = double(idle) / 1024;
    state.counters["idle_main_MiB"] = double(idleMain) / 1024;
    state.counters["after_50_MiB"] = double(after) / 1024;
    state.counters["after_50_main_MiB"] = double(bench::ownResidentKiB(pid)) / 1024;
    state.counters["growth_MiB"] = double(after - idle) / 1024;
    program.quit();
  }
}
BENCHMARK(BM_ProgramMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
