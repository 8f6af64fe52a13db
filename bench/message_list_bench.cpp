// The message list: building its rows from the screen's messages and
// applying them to the list by keyed edits, at 100, 1,000 and 10,000
// messages, for one changed message and for a new one at the top; and the
// frame times while flicking 10,000 rows with a change of the messages every
// 200 ms, beside a bare ListView of the same messages with one Text each,
// measured in the same run.
#include "app/app_container.h"
#include "features/mail/presentation/list/message_list_model.h"
#include "features/mail/presentation/list/message_row_list.h"
#include "features/mail/presentation/list/message_rows.h"
#include "gui_main.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using olvik::MessageItem;

// Newest first, about 30 a day, every fifth message in a conversation of three.
std::vector<MessageItem> inbox(int count) {
  std::vector<MessageItem> items;
  items.reserve(size_t(count));
  const QDateTime newest = QDateTime::currentDateTime();
  for (int i = 0; i < count; ++i) {
    MessageItem item;
    // Uids fall as the list goes down: with 100 messages the first row has uid 100 and the last
    // has 1, so count + 1 is free for a new message.
    item.ref = {QStringLiteral("acc-1"), QStringLiteral("INBOX"), qint64(count - i)};
    item.role = olvik::MailboxRole::inbox;
    item.summary.uid = item.ref.uid;
    item.summary.subject = QStringLiteral("Письмо номер %1 о делах недели").arg(i);
    item.summary.preview = QStringLiteral("Короткий текст письма, который виден в списке под темой, номер %1").arg(i);
    item.summary.from = {QStringLiteral("sender%1@example.org").arg(i % 97),
                         QStringLiteral("Отправитель %1").arg(i % 97)};
    // A step of 2,880 seconds is 48 minutes, so 10,000 messages reach back about 333 days and the
    // rows span many dates.
    item.summary.date = newest.addSecs(-qint64(i) * 2880);
    item.summary.seen = i % 3 != 0;
    if (i % 5 == 0) {
      // Integer division puts three neighbouring multiples of five in one conversation: i = 0, 5
      // and 10 give thread-0, and 15, 20 and 25 give thread-1.
      item.summary.threadId = QStringLiteral("thread-%1").arg(i / 15);
      item.threadSize = 3;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The rows hold the messages shared, as the list mirrors them: a change
// replaces only the changed message.
void buildAndApplyRows(benchmark::State &state) {
  // The three arguments are the number of messages, the kind of change (0 flips one message's seen
  // flag, 1 puts a new message on top) and whether the rows are also applied (0) or just built
  // (1).
  const int count = int(state.range(0));
  const bool newAtTop = state.range(1) == 1;
  std::vector<olvik::SharedItem> items;
  for (MessageItem &item : inbox(count)) items.push_back(std::make_shared<const MessageItem>(std::move(item)));
  olvik::MessageRowList list;
  olvik::EmailAccount account;
  account.id = QStringLiteral("acc-1");
  account.email = QStringLiteral("me@example.org");
  const olvik::MessageRowContext context = olvik::MessageRowContext::forAccounts({account});
  // The list is filled before the timed loop, so the first iteration already measures an edit of a
  // full list and not the first filling.
  list.setRows(olvik::buildMessageRows(items, context));
  qint64 nextUid = count + 1;
  int round = 0;
  for (auto _ : state) {
    // Preparing the change copies a message and may shift the whole vector of pointers; the pause
    // keeps that out of the figure.
    state.PauseTiming();
    if (newAtTop) {
      MessageItem fresh = *items.front();
      fresh.ref.uid = fresh.summary.uid = nextUid++;
      // The copied front message may belong to a conversation. Clearing the thread makes the new
      // one stand alone, so it differs from the old first row by more than its uid.
      fresh.summary.threadId.reset();
      fresh.threadSize = 1;
      items.insert(items.begin(), std::make_shared<const MessageItem>(std::move(fresh)));
      // Dropping the oldest message keeps the size at `count`; otherwise later iterations would
      // work on a longer list than earlier ones.
      items.pop_back();
    } else {
      olvik::SharedItem &slot = items[size_t(round++ * 7919 % count)];
      // Shared messages are const, so the flag is flipped in a copy that then takes over the slot.
      // The other slots keep their pointers.
      MessageItem changed = *slot;
      changed.summary.seen = !changed.summary.seen;
      slot = std::make_shared<const MessageItem>(std::move(changed));
    }
    state.ResumeTiming();
    if (state.range(2) == 0) {
      list.setRows(olvik::buildMessageRows(items, context));
    } else {
      // The result has no other use here, so DoNotOptimize keeps the compiler from dropping the
      // work. Set against the run with the same size and change that also applies the rows, this
      // shows the share of setRows.
      benchmark::DoNotOptimize(olvik::buildMessageRows(items, context));
    }
  }
  state.SetLabel(std::string(newAtTop ? "new message at the top" : "one message changed") +
                 (state.range(2) == 0 ? "" : ", rows built only"));
}
// The product gives six runs (three sizes by two kinds of change), and the extra Args adds a
// seventh that builds 10,000 rows without applying them.
BENCHMARK(buildAndApplyRows)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}, {0}})
    ->Args({10000, 0, 1})
    ->Unit(benchmark::kMicrosecond);

// The list is taken by value, so the coroutine owns its own handle on the rows. QList shares its
// data until written to, so the copy is cheap and a later change to the source does not reach rows
// already handed out.
QCoro::Task<QList<MessageItem>> rowsOf(QList<MessageItem> rows) { co_return rows; }

// The 95th percentile of the frame times (from a scroll step to the frame on
// screen) over `frames` steps down a list and back up, with one message
// changed every 200 ms.
double p95FrameMs(QQuickView &view, QQuickItem *list, const std::function<void()> &bump, int frames) {
  // The timer fires while the loop below waits for a frame, because that wait runs the event loop.
  // The changes therefore land on this thread, inside the measured frame times. `frames` must be
  // at least 1, since the percentile is read from the collected times.
  QTimer bumper;
  bumper.setInterval(200);
  QObject::connect(&bumper, &QTimer::timeout, bump);
  bumper.start();
  QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
  std::vector<double> times;
  double y = 0;
  double step = 45;
  QElapsedTimer timer;
  for (int i = 0; i < frames; ++i) {
    // The end is read again at each step, as a ListView's content height can change while
    // delegates are made and rows arrive.
    const double end = list->property("contentHeight").toDouble() - list->height();
    y += step;
    // At an end the step is reversed and applied twice, once to undo the overshoot and once to
    // move back: from y = 100 with an end of 120, 145 is too far, so y becomes 55. With 300 steps
    // of 45 the way is at most 13,500 pixels, so a list much longer than that is not turned round.
    if (y > end || y < 0) {
      step = -step;
      y += 2 * step;
    }
    swapped.clear();
    timer.start();
    list->setProperty("contentY", y);
    view.update();
    if (!swapped.wait(2000)) qFatal("no frame came");
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  // With 300 frames the index is 299 * 0.95 = 284.05, cut to 284, which is the 285th shortest
  // time.
  return times[size_t(double(times.size() - 1) * 0.95)];
}

void flickTenThousandRows(benchmark::State &state) {
  olvik::AppContainer container({}, true);
  container.theme().setAnimationDuration(0);
  const std::vector<MessageItem> all = inbox(10000);
  // The loader and `bump` share this one list, so a refresh that calls the loader reads the flag
  // `bump` has just flipped.
  auto source = std::make_shared<QList<MessageItem>>(all.begin(), all.end());
  olvik::MessageListModel items(
      nullptr, [source](olvik::DateWindow) { return rowsOf(*source); }, false, 20000);
  int round = 0;
  auto bump = [&] {
    // 31 and 40 have no common factor, so the changes go through all of the first 40 messages (0,
    // 31, 22, 13 and so on) before one repeats. They stay near the top of the list.
    MessageItem &changed = (*source)[(round++ * 31) % 40];
    changed.summary.seen = !changed.summary.seen;
    items.refresh();
  };
  // The view is declared after the model and the container, so it is destroyed first, while what
  // its items refer to still exists.
  QQuickView view;
  container.attachTo(*view.engine());
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(420, 800);
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) qFatal("the window was never shown");
  if (!QTest::qWaitFor([&] { return items.count() == 10000; }, 10000)) qFatal("the messages never came");

  // Makes a list from QML text and fits it to the window. setParentItem sets the visual parent but
  // not the owner, so the caller must delete the item; the component belongs to the view and stays
  // until the view goes.
  auto listOf = [&](const char *qml) {
    auto *component = new QQmlComponent(view.engine(), &view);
    component->setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
    auto *item = qobject_cast<QQuickItem *>(component->create());
    if (!item) qFatal("%s", qPrintable(component->errorString()));
    item->setParentItem(view.contentItem());
    item->setSize(view.size());
    item->setProperty("items", QVariant::fromValue(&items));
    return item;
  };
  for (auto _ : state) {
    QQuickItem *bare = listOf("import QtQuick\nimport Olvik\nListView {\n"
                              "  property var items\n  model: items\n"
                              "  delegate: Text { required property string subject; text: subject; height: 72 }\n}\n");
    // A short rest lets the first delegates be made and drawn before timing starts.
    QTest::qWait(200);
    const double bareP95 = p95FrameMs(view, bare, bump, 300);
    // The bare list goes before the full one is made, so the two are not drawn in the same frames.
    delete bare;
    QQuickItem *full = listOf("import QtQuick\nimport Olvik\nMessageSliverList { showCategory: true }\n");
    // Scrolling before the rows are in would meet a short content height and turn round early, so
    // most of them must have arrived first.
    if (!QTest::qWaitFor([&] { return full->property("count").toInt() > 9000; }, 10000)) qFatal("no rows came");
    QTest::qWait(200);
    const double fullP95 = p95FrameMs(view, full, bump, 300);
    delete full;
    state.counters["bare_p95_ms"] = bareP95;
    state.counters["list_p95_ms"] = fullP95;
    state.counters["ratio"] = fullP95 / bareP95;
  }
}
// One iteration is a complete comparison of 300 frames per list. The counters are set anew in each
// iteration, so further ones would overwrite them, and the benchmark's own time also includes the
// waits.
BENCHMARK(flickTenThousandRows)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return olvik::bench::runGuiBenchmarks(argc, argv); }
