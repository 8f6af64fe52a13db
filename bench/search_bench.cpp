// Search as the user types over 100,000 cached messages in 3 accounts (a
// mail.db file): the search screen itself, its field given one more character
// at a time, and for each keystroke the time until a frame shows the results
// for it, less the 200 ms the screen waits after the last key. Phrases with
// many hits, few hits and none at all, typed character by character; each
// keystroke waits for its results, so each is a "last keystroke". Counters:
// median and worst case over every keystroke of the run, in ms.
#include "app/app_container.h"
#include "core/services/service_registry.h"
#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/server_search.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/search/search_view_model.h"
#include "gui_main.h"
#include "mail_fixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace olvik;

// The servers are not part of typing.
class NoServers final : public ServerSearch {
public:
  QCoro::Task<QList<ServerSearchOutcome>> searchServer(QString) override { co_return QList<ServerSearchOutcome>{}; }
};

bool waitFor(const std::function<bool()> &done, int ms) {
  QElapsedTimer timer;
  timer.start();
  QTimer wake; // so the loop looks again even when nothing else happens
  wake.start(10);
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void typeAndSearch(benchmark::State &state) {
  QTemporaryDir dir;
  auto database = bench::await(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
  CacheRevision revision;
  MailCache cache(database, [&revision] { revision.bump(); });
  bench::writeCorpus(cache, *database);

  AppContainer container({}, true);
  container.theme().setAnimationDuration(0);
  MailLists::Services listServices;
  listServices.cache = &cache;
  listServices.revision = &revision;
  listServices.accounts = [] { return QList<EmailAccount>{}; };
  MailLists lists(listServices);
  NoServers servers;
  container.registry().provide<MailLists>(lists);
  container.registry().provide<ServerSearch>(servers);

  QQuickView view;
  container.attachTo(*view.engine());
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(420, 800);
  QQmlComponent component(view.engine());
  component.setData("import QtQuick\nimport Olvik\nSearchScreen {}\n", QUrl(QStringLiteral("qrc:/bench.qml")));
  auto *screen = qobject_cast<QQuickItem *>(component.create());
  if (!screen) qFatal("%s", qPrintable(component.errorString()));
  screen->setParentItem(view.contentItem());
  screen->setSize(view.size());
  view.show();
  if (!waitFor([&] { return view.isExposed(); }, 10'000)) qFatal("the window was never shown");
  auto *field = screen->findChild<QObject *>(QStringLiteral("searchField"));
  auto *vm = screen->findChild<SearchViewModel *>(QStringLiteral("searchViewModel"));
  if (!field || !vm) qFatal("the search screen has no field or view-model");

  int frames = 0;
  QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });

  const QStringList phrases{QStringLiteral("анна отчёт"), QStringLiteral("user1234@domain34"),
                            QStringLiteral("нет-такого-слова")};
  std::vector<double> times;
  for (auto _ : state) {
    for (const QString &phrase : phrases) {
      for (qsizetype length = 1; length <= phrase.size(); ++length) {
        const QString typed = phrase.left(length);
        if (typed.trimmed() == vm->query()) {
          // A space changes no query and shows nothing new.
          field->setProperty("text", typed);
          waitFor([] { return false; }, 2 * int(SearchViewModel::kDebounce.count()));
          continue;
        }
        QElapsedTimer timer;
        timer.start();
        field->setProperty("text", typed);
        const bool shown = waitFor(
            [&] { return vm->query() == typed.trimmed() && vm->content() != SearchViewModel::Loading; }, 10'000);
        if (!shown) qFatal("no results for %s", qPrintable(typed));
        const int before = frames;
        view.update();
        if (!waitFor([&] { return frames > before; }, 5'000)) qFatal("no frame came");
        times.push_back(double(timer.nsecsElapsed()) / 1e6 - double(SearchViewModel::kDebounce.count()));
      }
      field->setProperty("text", QString());
      QMetaObject::invokeMethod(vm, "clear");
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["keystrokes"] = double(times.size());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["worst_ms"] = times.back();
  delete screen;
}
BENCHMARK(typeAndSearch)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return olvik::bench::runGuiBenchmarks(argc, argv); }
