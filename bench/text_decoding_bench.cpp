// CPU cost of the text decoding a message summary pays for: header values with
// RFC 2047 encoded words (subjects and display names as the fixture mail and
// common mailers write them), Date headers, and previews of plain-text bodies
// (a one-line body as long as the synchronisation benchmark's, and a reply).
#include "mime/mime_header.h"
#include "summary/mail_text.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

const QByteArray kHeaders[] = {
    "=?UTF-8?B?0J7RgtGH0ZHRgiDQt9CwINC90L7Rj9Cx0YDRjA==?=",
    "=?utf-8?Q?=D0=91=D1=83=D1=85=D0=B3=D0=B0=D0=BB=D1=82=D0=B5=D1=80=D0=B8=D1=8F?=",
    "=?WINDOWS-1251?B?zuv84+AgyvPn7eX27uLg?=",
    "=?windows-1251?Q?Re=3A_=C2=F1=F2=F0=E5=F7=E0_=E2_=F7=E5=F2=E2=E5=F0=E3?=",
    "=?UTF-8?B?RndkOiDQmNGB0YXQvtC00L3QvtC1INC/0LjRgdGM0LzQvg==?=",
    "=?koi8-r?Q?=E9=D7=C1=CE_=F0=C5=D4=D2=CF=D7?=",
    "=?KOI8-R?B?99PU0sXewSDXIN7F1NfF0sc=?=",
    "=?UTF-8?B?0KHQutC40LTQutC4INC00L4gNTAlIOKAlCDRgtC+0LvRjNC60L4g0LTQviDQstC+0YHQutGA0LXRgdC10L3RjNGP?=",
    "Re: =?UTF-8?B?0J/RgNC40LLQtdGC?= =?UTF-8?B?LCDQutCw0Log0LTQtdC70LA/?=",
    "=?utf-8?Q?=D0=97=D0=B0=D0=BA=D0=B0=D0=B7_=E2=84=961042?=\r\n "
    "=?utf-8?Q?_=D0=BE=D1=82=D0=BF=D1=80=D0=B0=D0=B2=D0=BB=D0=B5=D0=BD?=",
};

const QByteArray kDates[] = {
    "Mon, 7 Jul 2025 10:11:12 +0300",
    "Tue, 01 Jul 2003 10:52:37 -0700 (PDT)",
    "7 Jul 2025 10:11:12 +0000",
    "Wed, 2 Oct 2024 08:00:00 GMT",
};

void decodeHeaderTexts(benchmark::State &state) {
  for (auto _ : state)
    for (const QByteArray &raw : kHeaders) benchmark::DoNotOptimize(olvik::decodeHeaderText(raw));
  state.SetItemsProcessed(state.iterations() * qint64(std::size(kHeaders)));
}
BENCHMARK(decodeHeaderTexts);

void parseMailDates(benchmark::State &state) {
  for (auto _ : state)
    for (const QByteArray &raw : kDates) benchmark::DoNotOptimize(olvik::parseMailDate(raw));
  state.SetItemsProcessed(state.iterations() * qint64(std::size(kDates)));
}
BENCHMARK(parseMailDates);

void previewOfOneLongLine(benchmark::State &state) {
  const QString body = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. ").repeated(300);
  for (auto _ : state) benchmark::DoNotOptimize(olvik::previewFromText(body));
}
BENCHMARK(previewOfOneLongLine);

void previewOfAReply(benchmark::State &state) {
  const QString body = QStringLiteral("Добрый день!\r\n\r\nСпасибо, получил. Посмотрю  вечером и отвечу.\r\n\r\n") +
                       QStringLiteral("В пн, 3 июня 2024 г. в 10:00, Иван <ivan@x.ru> написал(а):\r\n") +
                       QStringLiteral("> Привет, посмотри документы во вложении.\r\n").repeated(40);
  for (auto _ : state) benchmark::DoNotOptimize(olvik::previewFromText(body));
}
BENCHMARK(previewOfAReply);

} // namespace

BENCHMARK_MAIN();
