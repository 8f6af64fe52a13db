// Start-up of the real program to its first frame, in one run: "/inbox" over a
// profile with 100,000 cached messages in 3 accounts, beside "/welcome" with
// an empty profile, beside the smallest Qt Quick program (one Text). Each cold
// start gets a fresh home, so it pays for the first shader compilation; each
// warm one starts again in the home its cold start left, with the caches that
// start wrote. All run offscreen; the time is from just before the process
// starts to the frame the program reports in its first-frame grab. Counters:
// the times, inbox over welcome (goal: at most 1.5), and welcome over the
// minimal program, cold and warm (the absolute goals, 0.6 s cold and 0.4 s
// warm, are read beside the minimal program's times of the same run).
// Needs the host program built beside the benchmarks (Runner/olvik).

#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "mail_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace olvik;

namespace {

using bench::await;

// The data folder of a home, as the program finds it under XDG_DATA_HOME.
QString dataDirOf(const QString &home) { return home + QStringLiteral("/data/Olvik"); }

// Three accounts as the account list stores them, with the fixture's ids.
void writeAccounts(const QString &dataDir) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int a = 1; a <= 3; ++a) {
    const std::string id = "account-" + std::to_string(a);
    const std::string email = "user" + std::to_string(a) + "@example.ru";
    list.push_back({{"id", id},
                    {"email", email},
                    {"provider", "custom"},
                    {"auth", "password"},
                    {"username", email},
                    // Nothing listens there: synchronisation fails quickly, after the first frame.
                    {"imap", {{"host", "127.0.0.1"}, {"port", 9}, {"security", "tls"}}},
                    {"smtp", {{"host", "127.0.0.1"}, {"port", 9}, {"security", "tls"}}},
                    {"createdAt", 1767261600000}});
  }
  JsonPreferencesStore preferences(QDir(dataDir).filePath(QStringLiteral("preferences.json")));
  await(preferences.setString(PreferenceKeys::accounts, QString::fromStdString(list.dump())));
}

// A home whose data folder holds a copy of `profile`'s files (none: empty).
QString freshHome(QTemporaryDir &work, const QString &name, const QString &profile) {
  const QString home = work.filePath(name);
  for (const char *dir : {"config", "data/Olvik", "cache", "run"}) QDir(home).mkpath(QString::fromLatin1(dir));
  QFile::setPermissions(home + QStringLiteral("/run"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!profile.isEmpty())
    for (const QString &file : QDir(profile).entryList(QDir::Files))
      QFile::copy(QDir(profile).filePath(file), QDir(dataDirOf(home)).filePath(file));
  return home;
}

// Milliseconds from process start to the first frame of `program`, or -1.
double firstFrameMs(const QString &home, QString *error,
                    const QString &program = QStringLiteral(OLVIK_HOST_EXECUTABLE)) {
  const QString grab = home + QStringLiteral("/first-frame.png");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("OLVIK_GRAB_FIRST_FRAME"), grab);
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProgram(program);
  const qint64 started = QDateTime::currentMSecsSinceEpoch();
  process.start();
  if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
    *error = QStringLiteral("the program failed: ") + QString::fromUtf8(process.readAllStandardError());
    process.kill();
    return -1;
  }
  const QImage frame(grab);
  if (const QString review = qEnvironmentVariable("OLVIK_REVIEW_DIR"); !review.isEmpty())
    frame.save(QDir(review).filePath(QStringLiteral("startup-") + QFileInfo(home).fileName() + QStringLiteral(".png")));
  const QString shown = frame.text(QStringLiteral("FirstFrameAtMs"));
  if (shown.isEmpty()) {
    *error = QStringLiteral("no first-frame time in the grab");
    return -1;
  }
  return double(shown.toLongLong() - started);
}

void BM_StartupToFirstFrame(benchmark::State &state) {
  QTemporaryDir work;
  const QString profile = work.filePath(QStringLiteral("profile"));
  QDir().mkpath(profile);
  {
    auto database = await(MailDatabase::openWith(QDir(profile).filePath(QStringLiteral("mail.db"))));
    MailCache cache(database, [] {});
    bench::writeCorpus(cache, *database);
  }
  writeAccounts(profile);

  const QString minimalProgram = QStringLiteral(MINIMAL_QUICK_EXECUTABLE);
  double welcome = 0, welcomeWarm = 0, minimal = 0, minimalWarm = 0, inbox = 0;
  int run = 0;
  for (auto _ : state) {
    QString error;
    // Starts first that are not counted: the first process of a run also pays
    // for reading the program and its libraries from disk.
    firstFrameMs(freshHome(work, QStringLiteral("warm-up%1").arg(run), {}), &error);
    firstFrameMs(freshHome(work, QStringLiteral("minimal-warm-up%1").arg(run), {}), &error, minimalProgram);
    const QString minimalHome = freshHome(work, QStringLiteral("minimal%1").arg(run), {});
    minimal = firstFrameMs(minimalHome, &error, minimalProgram);
    if (minimal >= 0) minimalWarm = firstFrameMs(minimalHome, &error, minimalProgram);
    const QString welcomeHome = freshHome(work, QStringLiteral("welcome%1").arg(run), {});
    if (minimal >= 0 && minimalWarm >= 0) welcome = firstFrameMs(welcomeHome, &error);
    if (welcome >= 0) welcomeWarm = firstFrameMs(welcomeHome, &error);
    if (welcomeWarm >= 0) inbox = firstFrameMs(freshHome(work, QStringLiteral("inbox%1").arg(run), profile), &error);
    ++run;
    if (minimal < 0 || minimalWarm < 0 || welcome < 0 || welcomeWarm < 0 || inbox < 0) {
      state.SkipWithError(error.toStdString().c_str());
      return;
    }
    state.SetIterationTime((welcome + inbox) / 1000);
  }
  state.counters["welcome_ms"] = welcome;
  state.counters["welcome_warm_ms"] = welcomeWarm;
  state.counters["minimal_ms"] = minimal;
  state.counters["minimal_warm_ms"] = minimalWarm;
  state.counters["inbox_100k_ms"] = inbox;
  state.counters["ratio"] = inbox / welcome;
  state.counters["welcome_over_minimal"] = welcome / minimal;
  state.counters["warm_over_minimal"] = welcomeWarm / minimalWarm;
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
