// Contact suggestions of the compose screen's recipient field at 10,000
// stored contacts, in a mail.db on disk: the time from the keystroke that ends
// a pause in typing to the suggestions being in the field, less the field's
// fixed 150 ms wait. The goal is 30 ms at most. Also the cache's query alone.

#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/compose/presentation/recipient_field_model.h"
#include "mail_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace olvik;

namespace {

using bench::await;

constexpr int kContacts = 10'000;

// A cache holding kContacts contacts with names and varied counts, as years
// of sent mail leave them.
MailCache &contactCache() {
  static QTemporaryDir dir;
  static std::shared_ptr<MailDatabase> database = await(MailDatabase::openWith(dir.filePath("mail.db")));
  static const std::unique_ptr<MailCache> cache = [] {
    auto made = std::make_unique<MailCache>(database, std::function<void()>{});
    static const char *const first[] = {"anna", "boris", "maria", "oleg", "irina", "pavel", "olga", "denis"};
    static const char *const domains[] = {"mail.ru", "yandex.ru", "corp.example", "gmail.com", "inbox.ru"};
    for (int round = 0; round < 4; ++round) {
      QList<MailContact> contacts;
      for (int i = round; i < kContacts; i += 1 + round) {
        const QString local = QString::fromLatin1(first[i % 8]) + QStringLiteral(".") + QString::number(i);
        contacts.append(MailContact{local + u'@' + QString::fromLatin1(domains[i % 5]),
                                    QStringLiteral("Контакт ") + QString::number(i)});
      }
      await(made->recordSentTo(contacts, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + round * 1000)));
    }
    return made;
  }();
  return *cache;
}

void BM_KeystrokeToSuggestionsBeyondTheDelay(benchmark::State &state) {
  MailCache &cache = contactCache();
  RecipientFieldModel field;
  field.setSuggest([&cache](QString text) { return cache.suggestContacts(std::move(text)); });
  static const char *const typed[] = {"ann", "mar", "olg", "den", "pav", "bor", "iri", "ole"};
  int turn = 0;
  for (auto _ : state) {
    // Start from a field without suggestions, then type one pause-ending text.
    field.add(MailContact{QStringLiteral("reset@x.ru"), std::nullopt});
    QEventLoop loop;
    const auto connection =
        QObject::connect(&field, &RecipientFieldModel::suggestionsChanged, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    field.setText(QString::fromLatin1(typed[turn++ % 8]));
    loop.exec();
    const double beyond = double(timer.nsecsElapsed()) / 1e9 - RecipientFieldModel::kSuggestionDelayMs / 1000.0;
    QObject::disconnect(connection);
    if (field.suggestionList().isEmpty()) state.SkipWithError("no suggestions");
    state.SetIterationTime(beyond);
  }
}
BENCHMARK(BM_KeystrokeToSuggestionsBeyondTheDelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SuggestContactsQuery(benchmark::State &state) {
  MailCache &cache = contactCache();
  static const char *const typed[] = {"ann", "контакт 99", "corp", "zz"};
  int turn = 0;
  for (auto _ : state) benchmark::DoNotOptimize(await(cache.suggestContacts(QString::fromUtf8(typed[turn++ % 4]))));
}
BENCHMARK(BM_SuggestContactsQuery)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
