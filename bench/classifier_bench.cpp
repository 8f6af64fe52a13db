// Classification plus verification-code extraction per incoming message, over
// a generated mix of sign-in codes, service notifications, newsletters,
// personal mail and spam. Reports the median and 99th percentile per message.
#include "classification/mail_classifier.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using olvik::MailSignals;

// Six kinds take turns, so the first four get 1667 messages each and the last two 1666.
constexpr int kMessages = 10'000;

// Both ends of the distribution are inclusive, hence size - 1; the list must not be empty, or that
// would wrap around.
QString pick(std::mt19937 &rng, std::initializer_list<const char16_t *> options) {
  return QString::fromUtf16(options.begin()[std::uniform_int_distribution<size_t>(0, options.size() - 1)(rng)]);
}

// Builds text and not a number, so leading zeros survive: a six-digit code such as 004213 keeps
// its length.
QString digits(std::mt19937 &rng, int count) {
  QString s;
  for (int i = 0; i < count; ++i) s += QChar(u'0' + std::uniform_int_distribution<int>(0, 9)(rng));
  return s;
}

// Previews are cut at 240 characters, as the summaries cut them.
QString preview(QString text) {
  while (text.size() < 240) text += u" Подробности в личном кабинете. See your account for details."_qs;
  // The loop has padded the text to at least 240 characters, so each preview ends up 241 long with
  // the ellipsis, and the kinds do not differ in preview length.
  return text.left(240) + u'…';
}

// The index picks the kind by its remainder, so the mix is fixed, while the generator only varies
// the wording and numbers. A new kind needs the divisor raised along with its case.
MailSignals generate(std::mt19937 &rng, int index) {
  MailSignals::Fields f;
  const QString n = QString::number(index);
  switch (index % 6) {
  case 0: // sign-in codes
    f.sender = pick(rng, {u"noreply@accounts.google.com", u"id@id.yandex.ru", u"noreply@gosuslugi.ru",
                          u"no-reply@slack.com", u"security@mail.ru"});
    // The subject holds the code in one piece. The preview draws its own digits, split as 123 456,
    // so the two codes normally differ.
    f.subject = pick(rng, {u"Код подтверждения: %1", u"Your verification code is %1", u"Вход в аккаунт: код %1",
                           u"G-%1 – ваш код подтверждения"})
                    .arg(digits(rng, 6));
    f.preview = preview(u"Ваш одноразовый код: "_qs + digits(rng, 3) + u' ' + digits(rng, 3) +
                        u". Никому его не сообщайте."_qs);
    f.headers = {{u"auto-submitted"_qs, u"auto-generated"_qs}};
    break;
  case 1: // orders, deliveries, bank notices with prices and numbers that are not codes
    f.sender = pick(rng, {u"noreply@ozon.ru", u"info@tbank.ru", u"noreply@cdek.ru", u"no-reply@aliexpress.com"});
    f.subject =
        pick(rng, {u"Заказ № %1 оплачен", u"Order %1 shipped", u"Списание %1,00 ₽", u"Посылка %1 прибыла"})
            .arg(digits(rng, 8));
    // Puts the word for "code" right beside an eight-digit order number, and adds a sum, a
    // tracking number and a date as further digits.
    f.preview = preview(u"Код заказа "_qs + digits(rng, 8) + u", сумма "_qs + digits(rng, 4) +
                        u" ₽. Трек-код RU"_qs + digits(rng, 9) + u". Доставим 28.12.2026."_qs);
    f.headers = {{u"feedback-id"_qs, u"1:orders:ozon"_qs}};
    break;
  case 2: // newsletters
    f.sender = pick(rng, {u"news@lamoda.ru", u"hello@skillbox.ru", u"lenny@substack.com", u"promo@wildberries.ru"});
    f.subject = pick(rng, {u"🔥 Скидки до %1% на всё 🎁", u"Weekly digest #%1", u"Новинки недели: подборка %1",
                           u"Black Friday: %1% off"})
                    .arg(std::uniform_int_distribution<int>(10, 90)(rng));
    // The promotional code mixes letters and digits and stands next to a date, so this text also
    // has something that resembles a code.
    f.preview = preview(u"Промокод WINTER2026 действует до 31.12. Вы получили это письмо, потому что подписались. "
                        u"Отписаться от рассылки."_qs);
    f.headers = {{u"list-unsubscribe"_qs, u"<mailto:unsub@example.com>"_qs},
                 {u"list-id"_qs, u"<news.example.com>"_qs},
                 {u"x-mailgun-tag"_qs, u"newsletter"_qs},
                 {u"precedence"_qs, u"bulk"_qs}};
    break;
  case 3: // personal mail
    // The index makes each sender distinct. With the company.ru ending, some of these addresses
    // equal an address in the rule book.
    f.sender = u"person"_qs + n + pick(rng, {u"@gmail.com", u"@company.ru", u"@yandex.ru"});
    f.subject = pick(rng, {u"Re: Встреча в четверг", u"Отчёт за квартал", u"Dinner on Friday?", u"Фото с дачи"});
    // The time and the room number put digits into personal mail as well.
    f.preview = preview(u"Привет! Посмотри, пожалуйста, до пятницы. Созвонимся в 11:30, номер комнаты 4012."_qs);
    f.knownCorrespondent = index % 4 == 0;
    f.addressedToMe = true;
    f.recipientCount = 2;
    f.headers = {{u"in-reply-to"_qs, u"<a"_qs + n + u"@mail.example>"_qs}};
    f.labels = {u"\\Inbox"_qs, u"\\Important"_qs};
    break;
  case 4: // service notifications
    f.sender = pick(rng, {u"notifications@github.com", u"jira@olvik.atlassian.net", u"ticket@rzd.ru"});
    f.subject = u"[olvik/mail] Pull request #"_qs + digits(rng, 3) + u": fix reconnect"_qs;
    f.preview = preview(u"@anna commented on this pull request. Reply to this email directly or view it on GitHub."_qs);
    // Carries list-id and list-unsubscribe just as the newsletters do, so these two headers alone
    // do not tell the kinds apart.
    f.headers = {{u"list-id"_qs, u"olvik/mail <mail.olvik.github.com>"_qs},
                 {u"list-unsubscribe"_qs, u"<mailto:unsub@reply.github.com>"_qs}};
    break;
  default: // spam marked by the server
    f.sender = u"winner"_qs + n + u"@lottery.example"_qs;
    f.subject = u"Вы выиграли приз "_qs + digits(rng, 5) + u" ₽!"_qs;
    f.preview = preview(u"Заберите приз до конца дня."_qs);
    f.headers = {{u"x-spam-flag"_qs, u"YES"_qs}};
  }
  return MailSignals(std::move(f));
}

// The fixed seed gives the same messages on each run with the same standard library, which keeps
// timings comparable.
std::vector<MailSignals> corpus() {
  std::mt19937 rng(20261217);
  std::vector<MailSignals> messages;
  messages.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) messages.push_back(generate(rng, i));
  return messages;
}

// The address rules cover person0, person7 and so on up to person1393. Personal mail has indexes
// that leave 3 when divided by 6, so the two meet at 21, 63, 105 and so on, 33 indexes in all, and
// only where the sender drew company.ru. The other address rules match no sender in the corpus.
olvik::SenderRuleBook ruleBook() {
  QList<olvik::SenderRule> rules;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int i = 0; i < 200; ++i)
    rules << olvik::SenderRule{u"person"_qs + QString::number(i * 7) + u"@company.ru"_qs,
                               olvik::SenderRuleKind::address, olvik::MailCategory::important, now};
  rules << olvik::SenderRule{u"lamoda.ru"_qs, olvik::SenderRuleKind::domain, olvik::MailCategory::newsletters, now};
  return olvik::SenderRuleBook(rules);
}

void BM_ClassifyWithCode(benchmark::State &state) {
  // Messages, rules and classifier are built before the loop, so their cost is not measured.
  const std::vector<MailSignals> messages = corpus();
  const olvik::SenderRuleBook rules = ruleBook();
  const olvik::MailClassifier classifier;
  std::vector<double> micros;
  // Room for four passes. Further passes make the vector grow, but each time is computed before
  // push_back runs, so the growth does not fall into a sample.
  micros.reserve(size_t(kMessages) * 4);
  for (auto _ : state) {
    for (const MailSignals &signals : messages) {
      const auto start = std::chrono::steady_clock::now();
      olvik::Classification result = classifier.classify(signals, rules);
      // Keeps the compiler from dropping a classification whose result nobody reads.
      benchmark::DoNotOptimize(result);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // Sorted once, after the loop, over the samples of all passes together.
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // Multiplying before dividing keeps the integer index exact: one pass of 10,000 samples gives
  // index 9900, and the median above index 5000.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  // Lets the library report messages per second, although one iteration is a pass over the whole
  // corpus.
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
}
// The library chooses the number of passes to fill about two seconds, so the percentiles usually
// rest on many times 10,000 samples.
BENCHMARK(BM_ClassifyWithCode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
