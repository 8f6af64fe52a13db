// The mail views: the cleaning of HTML mail on ordinary and hostile input,
// the time an HTML view takes from being given a body to its stable height,
// and the resident memory a view costs (the engine's helper processes
// included), for a short mail and a long one (the view is as tall as its page).
#include "app/app_container.h"
#include "features/mail/domain/email_html_cleaner.h"
#include "features/mail/presentation/reader/html_message_controller.h"
#include "gui_main.h"
#include "resident_memory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A newsletter-like body: nested tables with inline styles, links with
// tracking parameters, images, the odd handler and comment; about `bytes` long.
QString ordinaryHtml(qsizetype bytes) {
  const QString block = QStringLiteral(
      "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"border-collapse:collapse\"><tr>"
      "<td style=\"padding:16px 24px;font-family:Arial,sans-serif;font-size:15px;color:#333333\">"
      "<!-- block -->"
      "<h2 style=\"margin:0 0 8px\">Скидки недели на всё для дома</h2>"
      "<p style=\"margin:0 0 12px;line-height:1.5\">Здравствуйте! Мы подобрали для вас товары, которые часто "
      "покупают вместе. Успейте оформить заказ до воскресенья &mdash; доставка бесплатно.</p>"
      "<a href=\"https://shop.example/item?id=123&amp;utm_source=mail&amp;utm_medium=email\" "
      "style=\"color:#433bca;text-decoration:underline\" onclick=\"track(1)\">Перейти в каталог</a>"
      "<img src=\"https://cdn.example/img/banner-600x200.jpg\" width=\"600\" height=\"200\" alt=\"Баннер\" "
      "style=\"display:block;border:0\"></td></tr></table>\n");
  QString html = QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                                "content=\"text/html; charset=utf-8\"><style>td{padding:0}</style></head><body>");
  while (html.toUtf8().size() < bytes) html += block.repeated(16);
  return html + QStringLiteral("</body></html>");
}

void sanitizeOrdinaryHtml(benchmark::State &state) {
  const QString html = ordinaryHtml(5 * 1024 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(olvik::sanitizeEmailHtml(html));
  state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(sanitizeOrdinaryHtml)->Unit(benchmark::kMillisecond);

// Thousands of tags that never close, in each form a pattern could stall on.
void sanitizeUnclosedTags(benchmark::State &state) {
  static const QString kUnits[] = {
      QStringLiteral("<div><span>text "),
      QStringLiteral("<script>x "),
      QStringLiteral("<iframe src=\"a\"><object>"),
      QStringLiteral("<a href=\"javascript:x "),
      QStringLiteral("<p onclick=\"x "),
      QStringLiteral("<link rel=x "),
      QStringLiteral("<meta http-equiv=x "),
  };
  const QString &unit = kUnits[state.range(0)];
  const QString html = unit.repeated(int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(olvik::sanitizeEmailHtml(html));
  state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
  state.SetLabel(unit.toStdString());
}
BENCHMARK(sanitizeUnclosedTags)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {5000, 20000}})->Unit(benchmark::kMillisecond);

// One window with the views, shared by the view benchmarks.
struct ViewHost {
  ViewHost() : container({}, false) {
    container.theme().setAnimationDuration(0);
    container.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 900);
    component = std::make_unique<QQmlComponent>(view.engine());
    component->setData("import QtQuick\nimport Olvik\nHtmlMessageView { width: 800 }\n", QUrl());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) qFatal("the window was never shown");
  }

  QQuickItem *createView() {
    auto *item = qobject_cast<QQuickItem *>(component->create(view.engine()->rootContext()));
    item->setParentItem(view.contentItem());
    return item;
  }

  olvik::AppContainer container;
  QQuickView view;
  std::unique_ptr<QQmlComponent> component;
};

ViewHost &host() {
  static ViewHost instance;
  return instance;
}

// From the body being given to the height after the last measurement that
// follows the page's load (the re-measurements at 300 ms and later are left out).
void loadToStableHeight(benchmark::State &state) {
  const QString html = ordinaryHtml(state.range(0) * 1024);
  for (auto _ : state) {
    QQuickItem *item = host().createView();
    auto *controller = item->findChild<olvik::HtmlMessageController *>();
    QSignalSpy loaded(controller, &olvik::HtmlMessageController::measureRequested);
    QElapsedTimer timer;
    timer.start();
    item->setProperty("html", html);
    if (!loaded.wait(60000)) {
      state.SkipWithError("the page did not load");
      break;
    }
    if (!QTest::qWaitFor([&] { return controller->height() != 120; }, 10000)) {
      state.SkipWithError("the page was never measured");
      break;
    }
    state.SetIterationTime(timer.elapsed() / 1000.0);
    delete item;
  }
  state.SetLabel(std::to_string(html.toUtf8().size() / 1024) + " KB");
}
BENCHMARK(loadToStableHeight)
    ->Arg(10)
    ->Arg(500)
    ->Arg(3 * 1024)
    ->Arg(10 * 1024)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void residentMemoryOfViews(benchmark::State &state) {
  const QString html = ordinaryHtml(state.range(0) * 1024);
  for (auto _ : state) {
    std::vector<QQuickItem *> items;
    std::vector<double> costs;
    qint64 before = olvik::bench::residentKiB(QCoreApplication::applicationPid());
    for (int i = 0; i < 4; ++i) {
      QQuickItem *item = host().createView();
      auto *controller = item->findChild<olvik::HtmlMessageController *>();
      QSignalSpy loaded(controller, &olvik::HtmlMessageController::measureRequested);
      item->setProperty("html", html);
      loaded.wait(60000);
      QTest::qWait(500);
      const qint64 now = olvik::bench::residentKiB(QCoreApplication::applicationPid());
      costs.push_back(double(now - before));
      before = now;
      items.push_back(item);
    }
    state.counters["height_px"] = items.back()->height();
    state.counters["first_view_MiB"] = costs[0] / 1024;
    state.counters["further_view_MiB"] = (costs[1] + costs[2] + costs[3]) / 3 / 1024;
    for (QQuickItem *item : items) delete item;
  }
}
BENCHMARK(residentMemoryOfViews)->Arg(2)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return olvik::bench::runGuiBenchmarks(argc, argv); }
