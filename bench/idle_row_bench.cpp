// From a new message's IDLE notice to its row on the inbox screen, against
// the test Dovecot on loopback (scripts/test-servers start;
// OLVIK_TEST_SERVERS_DIR as for the tests). The application's services run as
// start-up builds them (a mail.db file, the IDLE watcher, synchronisation)
// and the real inbox screen is shown offscreen on its "Все" tab. Another
// connection appends a message; a bare listener idling on the same Inbox
// marks the server's notice, and the time runs to the first frame drawn after
// the row arrived. Beside it, the other connection fetches the new message's
// summary items itself: the server's own FETCH time. Medians of 10.
//   notice_to_row_ms  IDLE notice → row on screen (the manual time)
//   append_to_row_ms  append answered → row on screen (the server's own
//                     notification delay included)
//   server_fetch_ms   the bare FETCH of the message's summary items
//   beyond_fetch_ms   notice_to_row_ms − server_fetch_ms (goal <= 300)
#include "account/mail_connection.h"
#include "app/app_container.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/mail/data/mail_live_updates.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/presentation/inbox/inbox_view_model.h"
#include "imap/imap_client.h"
#include "run_task.h"
#include "test_servers_info.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace olvik;

namespace {

using bench::run;

using Servers = bench::TestServersInfo;

const Servers &servers() {
  static const Servers loaded = [] {
    std::optional<Servers> found = bench::loadTestServers();
    if (!found) qFatal("test servers not running: scripts/test-servers start");
    // The application's connections trust the test CA beside the system's.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(trusting.caCertificates() + found->ssl.caCertificates());
    QSslConfiguration::setDefaultConfiguration(trusting);
    return *found;
  }();
  return loaded;
}

QByteArray message(int n) {
  return QStringLiteral("From: Sender %1 <sender%1@example.org>\r\nTo: me@olvik.test\r\nSubject: Письмо %1\r\n"
                        "Message-ID: <idle%1-%2@example.org>\r\nDate: %3\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\nНовое письмо номер %1.\r\n")
      .arg(n)
      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
      .arg(QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date))
      .toUtf8();
}

// Turns the event loop until `done` or `ms` pass.
template <typename Predicate>
bool spin(Predicate done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void BM_IdleNoticeToRow(benchmark::State &state) {
  const Servers &s = servers();
  const QString user = QStringLiteral("idlerow-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  std::unique_ptr<ImapClient> other = run(connectImap(ServerEndpoint{s.host, s.port, ConnectionSecurity::tls},
                                                      std::make_shared<PasswordCredentials>(user, s.password), s.ssl));
  run(other->append(QStringLiteral("INBOX"), message(0)));

  QTemporaryDir dir;
  JsonPreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
  auto database = run(MailDatabase::openWith(dir.filePath(QStringLiteral("mail.db"))));
  InMemorySecureStore secrets;
  AppContainer container(AppContainer::Resources{&preferences, database, &secrets});
  EmailAccount account =
      EmailAccount::fromJson({{"id", user.toStdString()},
                              {"email", user.toStdString()},
                              {"username", user.toStdString()},
                              {"imap", {{"host", s.host.toStdString()}, {"port", s.port}, {"security", "tls"}}},
                              {"smtp", {{"host", s.host.toStdString()}, {"port", s.port}, {"security", "tls"}}}});
  account = run(container.accounts().add(account, std::make_shared<PasswordSecret>(s.password)));

  QQuickView view;
  container.theme().setAnimationDuration(0);
  container.attachTo(*view.engine());
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1180, 780);
  view.setSource(QUrl(QStringLiteral("qrc:/Olvik/features/mail/presentation/inbox/InboxScreen.qml")));
  view.show();
  auto *model = view.rootObject()->findChild<InboxViewModel *>(QStringLiteral("inboxViewModel"));
  if (!model) {
    state.SkipWithError("the inbox screen did not load");
    return;
  }
  model->selectTab(QString());
  run(container.mailSync().syncAccount(account));
  if (!spin([&] { return model->shownCount() == 1; }, 10'000)) {
    state.SkipWithError("the first synchronisation did not fill the inbox");
    return;
  }
  container.liveUpdates().watch({account});
  // The watcher connects and starts idling; nothing tells from outside when.
  spin([] { return false; }, 1'500);

  // A bare listener idling on the same Inbox marks when the server sends its
  // notice; the application's watcher hears it at the same moment.
  std::unique_ptr<ImapClient> listener =
      run(connectImap(ServerEndpoint{s.host, s.port, ConnectionSecurity::tls},
                      std::make_shared<PasswordCredentials>(user, s.password), s.ssl));
  run(listener->select(QStringLiteral("INBOX")));
  QElapsedTimer timer;
  double noticeAt = -1;
  QObject::connect(listener.get(), &ImapClient::messageCountChanged, [&](quint32 before, quint32 after) {
    if (after > before && noticeAt < 0) noticeAt = double(timer.nsecsElapsed()) / 1e6;
  });

  int n = 0;
  std::vector<double> sinceNotice;
  std::vector<double> toRow;
  std::vector<double> fetches;
  int frames = 0;
  QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
  for (auto _ : state) {
    const int before = model->shownCount();
    ++n;
    run(listener->idle());
    noticeAt = -1;
    timer.start();
    run(other->append(QStringLiteral("INBOX"), message(n)));
    if (!spin([&] { return model->shownCount() > before; }, 10'000)) {
      state.SkipWithError("the new message never reached the list");
      return;
    }
    const int framesThen = frames;
    view.update();
    spin([&] { return frames > framesThen; }, 2'000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    spin([&] { return noticeAt >= 0; }, 2'000);
    run(listener->done());
    if (noticeAt < 0) {
      state.SkipWithError("the listener never heard of the message");
      return;
    }
    toRow.push_back(ms);
    sinceNotice.push_back(ms - noticeAt);
    state.SetIterationTime((ms - noticeAt) / 1000);

    // The server's own work for that message: its summary items, fetched bare.
    run(other->select(QStringLiteral("INBOX")));
    const QList<quint32> uids = run(other->uidSearch(QStringLiteral("ALL")));
    QElapsedTimer fetch;
    fetch.start();
    run(other->uidFetch(QString::number(uids.last()),
                        QStringLiteral("(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE "
                                       "BODY.PEEK[HEADER.FIELDS (LIST-ID LIST-UNSUBSCRIBE PRECEDENCE)])")));
    fetches.push_back(double(fetch.nsecsElapsed()) / 1e6);
    run(other->noop());
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["append_to_row_ms"] = median(toRow);
  state.counters["notice_to_row_ms"] = median(sinceNotice);
  state.counters["server_fetch_ms"] = median(fetches);
  state.counters["beyond_fetch_ms"] = median(sinceNotice) - median(fetches);
  run(listener->closeQuietly());
  run(container.liveUpdates().stopAll());
  run(other->closeQuietly());
}
BENCHMARK(BM_IdleNoticeToRow)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
