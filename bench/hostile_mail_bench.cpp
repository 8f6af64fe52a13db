// Four hostile messages on the message screen, over the application's own
// services and cache: a 20 MB plain text, 300,000 addresses in a plain body,
// one inline picture referenced 1,000 times, and a data: PNG declaring
// 20,000 x 20,000 pixels. For each: the longest the UI thread stood still
// (the lateness of a 5 ms timer on it) from the screen being made until its
// body is shown, settled and scrolled to the end, and the highest memory of
// the program and its web engine helpers above what they held before.
#include "features/mail/presentation/reader/html_message_controller.h"
#include "features/mail/presentation/reader/message_view_model.h"
#include "features/mail/presentation/reader/plain_message_model.h"
#include "gui_main.h"
#include "mime/inline_images.h"
#include "reader_host.h"
#include "resident_memory.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// The values run from 1 to 4 and serve as the cached messages' uids. They also set each message's
// age in record() and choose between the plain and the HTML wait in hostileMessage().
enum Uid : qint64 { kLongText = 1, kAddresses, kRepeatedPicture, kHugePicture };

QByteArray pngBytes(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Base64 turns every 3 bytes into 4 characters, so the address is about a third longer than the
// PNG.
QString dataAddress(const QByteArray &png) {
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

olvik::MessageBody longText() {
  QString text;
  const QString line = QStringLiteral("Строка обычного текста письма, в которой нет ничего особенного, номер %1.\n");
  // size() counts UTF-16 units, not bytes: the loop stops at the first whole line that reaches
  // 20,971,520 units, which is about 40 MiB held in the QString.
  for (int i = 0; text.size() < 20 * 1024 * 1024; ++i) text += line.arg(i);
  return {std::nullopt, text, {}};
}

olvik::MessageBody addresses() {
  QString text;
  // No line break is ever added, so the 300,000 addresses form one single paragraph.
  for (int i = 0; i < 300'000; ++i) text += QStringLiteral("user%1@example.org, ").arg(i);
  return {std::nullopt, text, {}};
}

// About 1 MB of picture that does not compress, used a thousand times, made
// into the body the way the remote makes it.
olvik::MessageBody repeatedPicture() {
  QImage image(520, 520, QImage::Format_RGB32);
  // Random pixels leave PNG nothing to compress: 520 x 520 pixels at 3 colour bytes are 811,200
  // bytes before encoding, and the file stays near that. An even fill would shrink to almost
  // nothing.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, QRandomGenerator::global()->generate());
  QString html = QStringLiteral("<p>Логотип:</p>");
  for (int i = 0; i < 1000; ++i)
    html += QStringLiteral("<img src=\"cid:logo@example.org\" width=\"20\" height=\"20\">");
  // The picture travels as an inline part, whose id must equal the text after "cid:" in the HTML
  // for the references to find it.
  return {olvik::withoutOversizedDataImages(html),
          std::nullopt,
          {},
          {olvik::InlinePart{QStringLiteral("logo@example.org"), QStringLiteral("image/png"), pngBytes(image)}}};
}

olvik::MessageBody hugePicture() {
  // One bit per pixel keeps the source image at 2,500 bytes a row, 50 MB in all, and the even fill
  // encodes to a small PNG. Decoded at 4 bytes per pixel, the same picture would need 1.6 GB.
  QImage image(20000, 20000, QImage::Format_Mono);
  image.fill(0);
  const QString html =
      QStringLiteral("<p>Картинка:</p><img src=\"") + dataAddress(pngBytes(image)) + QStringLiteral("\">");
  return {olvik::withoutOversizedDataImages(html), std::nullopt, {}};
}

// The reader over the four messages, cached.
struct HostileHost {
  HostileHost() {
    QList<olvik::ClassifiedSummary> records;
    for (const qint64 uid : {kLongText, kAddresses, kRepeatedPicture, kHugePicture}) records << record(uid);
    olvik::MailCache &cache = reader.cache();
    olvik::bench::run(
        cache.upsertMessages(QStringLiteral("a"), QStringLiteral("INBOX"), olvik::MailboxRole::inbox, 1, records));
    olvik::bench::run(cache.saveBody(reader.ref(kLongText), longText()));
    olvik::bench::run(cache.saveBody(reader.ref(kAddresses), addresses()));
    olvik::bench::run(cache.saveBody(reader.ref(kRepeatedPicture), repeatedPicture()));
    olvik::bench::run(cache.saveBody(reader.ref(kHugePicture), hugePicture()));
    reader.show();
  }

  static olvik::ClassifiedSummary record(qint64 uid) {
    olvik::MailSummary s;
    s.uid = uid;
    s.subject = QStringLiteral("Письмо %1").arg(uid);
    s.from = olvik::MailContact{QStringLiteral("sender@example.org"), QStringLiteral("Отправитель")};
    // Each uid is one minute older than the one before, so uid 1 is the newest message and uid 4
    // the oldest.
    s.date = QDateTime::currentDateTime().addSecs(-uid * 60);
    s.seen = true;
    return {olvik::Classification{olvik::MailCategory::important, olvik::ClassificationSource::heuristics,
                                  QStringLiteral("Письмо"), std::nullopt},
            s};
  }

  QQuickItem *open(qint64 uid) { return reader.open(uid); }

  olvik::bench::ReaderHost reader;
};

// Built on the first call, which comes from a running benchmark and so after the application
// object exists. All four benchmarks share it, and the cost of making the bodies falls outside
// their timings.
HostileHost &host() {
  static HostileHost instance;
  return instance;
}

// The UI thread's longest stand-still: how late a 5 ms timer on it fires.
class StallProbe {
public:
  StallProbe() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTick);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      // The gap between two ticks less the interval is the lateness: ticks 205 ms apart count as a
      // stall of 200 ms. A stall is recorded only when the next tick fires, so the event loop must
      // turn again before worstMs() is read.
      m_worst = std::max(m_worst, (now - m_last) / 1'000'000.0 - kTick);
      m_last = now;
    });
    m_clock.start();
    m_last = m_clock.nsecsElapsed();
    m_timer.start();
  }
  double worstMs() const { return m_worst; }

private:
  static constexpr int kTick = 5;
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  double m_worst = 0;
};

// The highest memory of the program and its helpers, sampled off the UI thread.
class MemoryPeak {
public:
  MemoryPeak()
      : m_thread([this] {
          while (!m_stop) {
            // Only this thread writes m_peak, so a separate load and store lose no update. A peak
            // that comes and goes between two samples, 20 ms apart, is not seen.
            m_peak = std::max(m_peak.load(), olvik::bench::residentKiB(QCoreApplication::applicationPid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~MemoryPeak() { stop(); }
  // May be called twice: the benchmark calls it for the result and the destructor calls it again,
  // when the thread is no longer joinable. On an early break the destructor alone ends the thread.
  qint64 stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_peak;
  }

private:
  std::atomic<bool> m_stop = false;
  std::atomic<qint64> m_peak = 0;
  // Declared last so that both atomics are initialised before the thread starts reading them.
  std::thread m_thread;
};

// Searches the visual tree depth first for a visible text edit. The value 1 is TextEdit's
// RichText, so a body shown with textFormat PlainText (0) would not match.
bool plainShown(QQuickItem *item) {
  if (item->inherits("QQuickTextEdit") && item->isVisible() && item->property("textFormat").toInt() == 1) return true;
  const QList<QQuickItem *> children = item->childItems();
  return std::any_of(children.begin(), children.end(), plainShown);
}

void hostileMessage(benchmark::State &state, qint64 uid, const char *label) {
  HostileHost &h = host();
  QTest::qWait(1000);
  // Read after a second's rest, and anew for each benchmark, so that what earlier messages left
  // behind counts as idle memory.
  const qint64 idle = olvik::bench::residentKiB(QCoreApplication::applicationPid());
  for (auto _ : state) {
    // Both probes start before the screen is made, so its creation counts towards the stall and
    // the peak.
    MemoryPeak memory;
    StallProbe probe;
    QElapsedTimer timer;
    timer.start();
    QQuickItem *screen = h.open(uid);
    auto *vm = screen->findChild<olvik::MessageViewModel *>();
    if (!QTest::qWaitFor([&] { return vm->body()->loaded(); }, 120'000)) {
      state.SkipWithError("the body never loaded");
      break;
    }
    const bool plain = uid == kLongText || uid == kAddresses;
    if (plain) {
      if (!QTest::qWaitFor([&] { return plainShown(screen); }, 120'000)) {
        state.SkipWithError("the text was never shown");
        break;
      }
    } else {
      olvik::HtmlMessageController *controller = nullptr;
      // The predicate assigns as it tests, so the pointer is kept once the controller appears in
      // the screen's object tree.
      QTest::qWaitFor([&] { return (controller = screen->findChild<olvik::HtmlMessageController *>()); }, 60'000);
      QSignalSpy loaded(controller, &olvik::HtmlMessageController::measureRequested);
      if (!controller || (loaded.isEmpty() && !loaded.wait(120'000))) {
        state.SkipWithError("the page never loaded");
        break;
      }
    }
    // Taken before the settling and scrolling, whose waits therefore stay out of the shown time,
    // while the stall and memory probes go on covering them.
    const double shownMs = timer.elapsed();
    QTest::qWait(1500);
    // Read to the end, as a user scrolling would.
    if (QObject *flick = screen->findChild<QObject *>(QStringLiteral("messageContent"))) {
      // The end is worked out afresh at each step, since contentHeight may change while the
      // content is laid out. A height of 700 in content of 5,000 gives contentY 4,300; content
      // shorter than the view gives 0.
      for (int step = 0; step < 5; ++step) {
        flick->setProperty(
            "contentY", std::max(0.0, flick->property("contentHeight").toReal() - flick->property("height").toReal()));
        QTest::qWait(300);
      }
    }
    state.SetIterationTime(shownMs / 1000.0);
    state.counters["ui_stall_ms"] = probe.worstMs();
    // Sampling ends here, before the screen is deleted. The samples are in KiB, hence the division
    // by 1024.
    state.counters["peak_above_idle_MiB"] = double(memory.stop() - idle) / 1024;
    state.counters["shown_ms"] = shownMs;
    delete screen;
    QTest::qWait(1000);
  }
  state.SetLabel(label);
}

void longPlainText(benchmark::State &state) { hostileMessage(state, kLongText, "20 MB text/plain"); }
void manyAddresses(benchmark::State &state) { hostileMessage(state, kAddresses, "300,000 addresses"); }
void repeatedInlinePicture(benchmark::State &state) {
  hostileMessage(state, kRepeatedPicture, "1 MB picture, 1,000 cid: uses");
}
void hugeDataPicture(benchmark::State &state) { hostileMessage(state, kHugePicture, "data: PNG of 20,000 x 20,000"); }

// Counters are assigned, not summed, so with more than one iteration only the last opening would
// be reported.
BENCHMARK(longPlainText)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(manyAddresses)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(repeatedInlinePicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(hugeDataPicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return olvik::bench::runGuiBenchmarks(argc, argv); }
