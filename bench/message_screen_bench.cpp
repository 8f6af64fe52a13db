// The message screen over the application's own services and a cached mail:
// how long a 500 KB HTML newsletter takes from the screen being made to the
// first frame showing its body and to its stable height, and whether opening
// and closing 200 messages in turn leaves memory behind (screens, view-models
// or web pages that outlive their screen).
#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/mail/presentation/reader/html_message_controller.h"
#include "features/mail/presentation/reader/message_view_model.h"
#include "main.h"
#include "newsletter_html.h"
#include "reader_host.h"
#include "resident_memory.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kMessages = 200;
constexpr qint64 kBigUid = 1000;

// The reader over one account's cached mail: 200 messages with 20 KB
// newsletters and one with a 500 KB newsletter.
struct ReaderHost {
  ReaderHost() {
    QList<olvik::ClassifiedSummary> records;
    for (qint64 uid = 1; uid <= kMessages; ++uid) records << record(uid);
    records << record(kBigUid);
    olvik::MailCache &cache = reader.cache();
    olvik::bench::run(
        cache.upsertMessages(QStringLiteral("a"), QStringLiteral("INBOX"), olvik::MailboxRole::inbox, 1, records));
    const QString small = olvik::bench::newsletterHtml(20 * 1024);
    for (qint64 uid = 1; uid <= kMessages; ++uid)
      olvik::bench::run(cache.saveBody(reader.ref(uid), olvik::MessageBody{small, std::nullopt, {}}));
    olvik::bench::run(cache.saveBody(reader.ref(kBigUid),
                                     olvik::MessageBody{olvik::bench::newsletterHtml(500 * 1024), std::nullopt, {}}));
    reader.show();
  }

  static olvik::ClassifiedSummary record(qint64 uid) {
    olvik::MailSummary s;
    s.uid = uid;
    s.subject = QStringLiteral("Рассылка %1").arg(uid);
    s.from = olvik::MailContact{QStringLiteral("news@shop.example"), QStringLiteral("Магазин")};
    s.date = QDateTime::currentDateTime().addSecs(-uid * 60);
    s.seen = true;
    return {olvik::Classification{olvik::MailCategory::newsletters, olvik::ClassificationSource::heuristics,
                                  QStringLiteral("Рассылка"), std::nullopt},
            s};
  }

  // Makes the screen of `uid`; the caller deletes it.
  QQuickItem *open(qint64 uid) { return reader.open(uid); }

  // Waits until the screen's web page has loaded its body; the controller then.
  // `heightBefore` gets the view's height from before its first measurement.
  olvik::HtmlMessageController *waitForPage(QQuickItem *screen, int *heightBefore = nullptr, int timeoutMs = 60000) {
    olvik::HtmlMessageController *controller = nullptr;
    if (!QTest::qWaitFor([&] { return (controller = screen->findChild<olvik::HtmlMessageController *>()); }, timeoutMs))
      return nullptr;
    if (heightBefore) *heightBefore = controller->height();
    QSignalSpy loaded(controller, &olvik::HtmlMessageController::measureRequested);
    if (loaded.isEmpty() && !loaded.wait(timeoutMs)) return nullptr;
    return controller;
  }

  olvik::bench::ReaderHost reader;
};

ReaderHost &host() {
  static ReaderHost instance;
  return instance;
}

// From the screen being made to the first frame after its body's page loaded
// (manual time), and to the height after the first measurement (counter).
void openCachedHtmlMessage(benchmark::State &state) {
  ReaderHost &h = host();
  double stableMs = 0;
  double bodyMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QQuickItem *screen = h.open(kBigUid);
    auto *vm = screen->findChild<olvik::MessageViewModel *>();
    if (!QTest::qWaitFor([&] { return vm->body()->loaded(); }, 10000)) {
      state.SkipWithError("the body never loaded");
      break;
    }
    bodyMs += timer.elapsed();
    int initial = 0;
    olvik::HtmlMessageController *controller = h.waitForPage(screen, &initial);
    if (!controller) {
      state.SkipWithError("the body never loaded");
      break;
    }
    QSignalSpy frames(&h.reader.view, &QQuickWindow::frameSwapped);
    if (!frames.wait(10000)) {
      state.SkipWithError("no frame after the page loaded");
      break;
    }
    const double firstFrame = timer.elapsed();
    if (!QTest::qWaitFor([&] { return controller->height() != initial; }, 10000)) {
      state.SkipWithError("the page was never measured");
      break;
    }
    stableMs += timer.elapsed();
    state.SetIterationTime(firstFrame / 1000.0);
    delete screen;
  }
  state.counters["stable_height_ms"] = benchmark::Counter(stableMs, benchmark::Counter::kAvgIterations);
  state.counters["body_read_ms"] = benchmark::Counter(bodyMs, benchmark::Counter::kAvgIterations);
  state.SetLabel("500 KB HTML, cached");
}
BENCHMARK(openCachedHtmlMessage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Opens and closes the 200 messages one after another, each until its page
// has loaded; the growth after the first 20 is what the screens leave behind.
void residentMemoryAcrossMessages(benchmark::State &state) {
  ReaderHost &h = host();
  for (auto _ : state) {
    qint64 afterWarmUp = 0;
    for (qint64 uid = 1; uid <= kMessages; ++uid) {
      QQuickItem *screen = h.open(uid);
      if (!h.waitForPage(screen)) {
        state.SkipWithError("a body never loaded");
        return;
      }
      delete screen;
      if (uid == 20) {
        QTest::qWait(500); // deferred deletions and the engine's page teardown
        afterWarmUp = olvik::bench::residentKiB(QCoreApplication::applicationPid());
      }
    }
    QTest::qWait(500);
    const qint64 end = olvik::bench::residentKiB(QCoreApplication::applicationPid());
    state.counters["after_20_MiB"] = double(afterWarmUp) / 1024;
    state.counters["after_200_MiB"] = double(end) / 1024;
    state.counters["growth_MiB"] = double(end - afterWarmUp) / 1024;
    const QList<olvik::MessageViewModel *> left =
        h.reader.view.contentItem()->findChildren<olvik::MessageViewModel *>();
    state.counters["view_models_left"] = double(left.size());
  }
}
BENCHMARK(residentMemoryAcrossMessages)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  olvik::prepareApplication();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
