// CPU cost of turning HTML mail into text, by document size: whole newsletters
// of 60 KB, 250 KB and 1 MB, the preview of one from the start a summary fetch
// asks for, and hostile pages of the same sizes (thousands of unclosed
// invisible blocks, tags that never close). The cost must grow in step with
// the size: a 1 MB page costs about 16 times a 60 KB one, never 250 times.
#include "newsletter_html.h"
#include "summary/mail_text.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

void htmlToTextOfANewsletter(benchmark::State &state) {
  const QString html = olvik::bench::newsletterHtml(state.range(0) * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(olvik::htmlToText(html));
  state.SetBytesProcessed(state.iterations() * html.size() * qint64(sizeof(QChar)));
}
BENCHMARK(htmlToTextOfANewsletter)->Arg(60)->Arg(250)->Arg(1024)->ArgName("kb")->Unit(benchmark::kMillisecond);

// What a summary fetch does with a newsletter's first 16384 bytes.
void previewOfANewsletterStart(benchmark::State &state) {
  const QString start = QString::fromUtf8(olvik::bench::newsletterHtml(64 * 1024).toUtf8().left(16384));
  for (auto _ : state) {
    const bool html = olvik::looksLikeHtml(start);
    benchmark::DoNotOptimize(olvik::previewFromText(html ? olvik::htmlToText(start) : start));
  }
}
BENCHMARK(previewOfANewsletterStart)->Unit(benchmark::kMicrosecond);

QString hostilePage(int kind, qsizetype targetChars) {
  static const QString units[] = {
      QStringLiteral("<style>p{color:red}"),                 // invisible blocks never closed
      QStringLiteral("<div style=\"display:none\">hidden "), // hidden pre-headers never closed
      QStringLiteral("<p class=\"x\" title=\"a < b"),        // tags that never end
      QStringLiteral("<!-- x <br"),                          // comments never closed
  };
  QString page = QStringLiteral("<p>Текст</p>");
  while (page.size() < targetChars) page += units[kind];
  return page;
}

void htmlToTextOfAHostilePage(benchmark::State &state) {
  const QString html = hostilePage(int(state.range(0)), state.range(1) * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(olvik::htmlToText(html));
  state.SetBytesProcessed(state.iterations() * html.size() * qint64(sizeof(QChar)));
}
BENCHMARK(htmlToTextOfAHostilePage)
    ->ArgsProduct({{0, 1, 2, 3}, {60, 250, 1024}})
    ->ArgNames({"kind", "kb"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
