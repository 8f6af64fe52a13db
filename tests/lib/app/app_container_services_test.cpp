/*
 * Builds a real AppContainer over temporary storage and checks that the services it hands out are
 * joined to one another, not merely present. A typical test adds an account, starts work through
 * one service and reads the result from another, such as the cache, the sync status or the outbox.
 * The mail servers are a refused local port, so network work ends in a known error without leaving
 * the machine. GoogleTest gives each test a fresh fixture, but within a test the container has to
 * be destroyed before the stores it points to.
 */
#include "account/mail_auth_exception.h"
#include "app/app_container.h"
#include "app/app_version.h"
#include "app/mail_runtime_host.h"
#include "core/settings/json_preferences_store.h"
#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/account_setup.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/credentials_service.h"
#include "features/accounts/data/google_auth.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/accounts/data/relay_oauth_sign_in.h"
#include "features/accounts/data/sign_in.h"
#include "features/accounts/data/system_browser_auth_session.h"
#include "features/accounts/presentation/account_navigation.h"
#include "features/compose/data/outbox_controller.h"
#include "features/mail/data/account_gateway.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_actions.h"
#include "features/mail/data/mail_live_updates.h"
#include "features/mail/data/mail_storage.h"
#include "features/mail/data/mail_sync.h"
#include "features/mail/data/message_loader.h"
#include "features/mail/data/pending_removal.h"
#include "features/mail/data/relay_mail_gateway.h"
#include "features/mail/data/remote_image_client.h"
#include "features/mail/data/sync_status_controller.h"
#include "features/mail/presentation/actions/message_actions.h"
#include "features/mail/presentation/actions/message_selection.h"
#include "features/mail/presentation/list/mail_lists.h"
#include "features/mail/presentation/reader/message_screen_services.h"
#include "features/notifications/data/push_key_store.h"
#include "features/notifications/data/relay_client.h"
#include "features/notifications/data/relay_registrar.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/fake_mail_remote.h"
#include "support/test_accounts.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

// A port on 127.0.0.1 where nothing listens, so a login is refused at once.
int closedPort() {
  // Port 0 lets the system choose a free port, so no fixed number has to be available. The number
  // is read before close(), because serverPort() returns 0 once the server no longer listens.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const int port = server.serverPort();
  server.close();
  return port;
}

// Both endpoints share one refused port, so receiving and sending fail alike at the connection
// step, before TLS or a password matters. The id also forms the first part of the mail address, so
// accounts with different ids have different addresses.
EmailAccount unreachableAccount(const QString &id) {
  EmailAccount account = test::exampleAccount(id, id + QStringLiteral("@Olvik.Test"));
  const int port = closedPort();
  account.imap = ServerEndpoint{QStringLiteral("127.0.0.1"), port, ConnectionSecurity::tls};
  account.smtp = ServerEndpoint{QStringLiteral("127.0.0.1"), port, ConnectionSecurity::tls};
  return account;
}

// The container as start-up builds it, over a temporary preferences file, an
// in-memory secure store and a temporary database.
class AppContainerServicesTest : public ::testing::Test {
protected:
  // ASSERT_TRUE leaves SetUp at once on failure, so nothing is opened under a directory that was
  // not created. The container comes last because it is given the preferences and the secrets as
  // plain pointers, and both must exist by then. The database goes in as a shared pointer, of
  // which the fixture keeps its own copy.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_preferences = std::make_unique<JsonPreferencesStore>(m_dir.filePath(QStringLiteral("preferences.json")));
    m_database = await(MailDatabase::openWith(m_dir.filePath(QStringLiteral("mail.db"))));
    m_container = std::make_unique<AppContainer>(AppContainer::Resources{m_preferences.get(), m_database, &m_secrets});
  }

  // Members are destroyed in reverse order, and the container depends on that: it goes first, then
  // the database, the preferences and the secret store. The directory is removed last, when the
  // files in it are no longer in use.
  QTemporaryDir m_dir;
  InMemorySecureStore m_secrets;
  std::unique_ptr<JsonPreferencesStore> m_preferences;
  std::shared_ptr<MailDatabase> m_database;
  std::unique_ptr<AppContainer> m_container;
};

TEST_F(AppContainerServicesTest, buildsEveryServiceOnce) {
  AppContainer &c = *m_container;
  // The accessors are called only to make the container build each service. An accessor throws
  // when something it needs is absent, so a single throw in the block fails the test.
  EXPECT_NO_THROW({
    c.mailCache();
    c.cacheRevision();
    c.classification();
    c.relayClient();
    c.pushKeys();
    c.relayRegistrar();
    c.webAuth();
    c.googleAuth();
    c.relayOAuth();
    c.credentials();
    c.accountSetup();
    c.imapPool();
    c.relayGateway();
    c.mailGateway();
    c.mailSync();
    c.mailActions();
    c.accountManager();
    c.webAccounts();
    c.liveUpdates();
    c.syncStatus();
    c.remoteImages();
    c.mailStorage();
    c.messageLoader();
  });
  // The same address twice shows that a second call returns the existing cache instead of building
  // another. The database has to be the very object that was passed in, not one the container
  // opened for itself.
  EXPECT_EQ(&c.mailCache(), &c.mailCache());
  EXPECT_EQ(&c.database(), m_database.get());
  // mailGateway() returns an interface, so the cast asks which implementation stands behind it. It
  // gives null for any other type.
  EXPECT_NE(dynamic_cast<AccountGateway *>(&c.mailGateway()), nullptr)
      << "services reach mail through the router between the pool and the relay";
}

TEST_F(AppContainerServicesTest, cacheWritesMoveTheContainersRevision) {
  // The account was never added in this test, yet the delete still moves the revision by exactly
  // one. Comparing with a value read beforehand keeps the test independent of writes made during
  // start-up.
  const qint64 before = m_container->cacheRevision().value();
  await(m_container->mailCache().deleteAccount(QStringLiteral("gone")));
  EXPECT_EQ(m_container->cacheRevision().value(), before + 1);
}

// A synchronisation started through the container's MailSync reaches the
// container's gateway, pool, credentials and account secrets, and reports to
// the container's status controller.
TEST_F(AppContainerServicesTest, synchronisationRunsThroughTheSharedServices) {
  // The rows lead to different failures. Without a secret the sync ends in a MailAuthException and
  // never reports the refused port; with a password it gets as far as connecting and ends in an
  // ImapConnectError.
  struct Row {
    const char *name;
    bool withPassword;
    bool expectAuthFailure;
  };
  const Row rows[] = {
      {"noStoredSecret", false, true},
      {"passwordButServerRefusesConnection", true, false},
  };
  // Both rows run in the same container, so the row name doubles as the account id and keeps their
  // secrets and status apart. SCOPED_TRACE adds the name to any failure message.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const EmailAccount account = unreachableAccount(QString::fromLatin1(row.name));
    // A null AccountSecretPtr stands for an account without a stored secret. It is spelled out so
    // that both arms of the conditional have a common type.
    AccountSecretPtr secret =
        row.withPassword ? std::make_shared<PasswordSecret>(QStringLiteral("пароль")) : AccountSecretPtr();
    const EmailAccount stored = await(m_container->accounts().add(account, secret));

    // The failure does not come out of this await. The call finishes normally, and the error is
    // left as an exception pointer in the status of this account.
    await(m_container->mailSync().syncAccount(stored));

    const AccountSyncState state = m_container->syncStatus().state(stored.id);
    EXPECT_FALSE(state.syncing);
    // rethrow_exception must not be given a null pointer, so this check is an ASSERT and stops the
    // test. Rethrowing recovers the concrete type: the two expected types are caught first, and
    // the general handler reports what is left.
    ASSERT_TRUE(state.error);
    try {
      std::rethrow_exception(state.error);
    } catch (const MailAuthException &error) {
      EXPECT_TRUE(row.expectAuthFailure) << error.what();
      EXPECT_EQ(error.message(), QStringLiteral("Нет пароля для ящика — войдите снова"));
    } catch (const ImapConnectError &error) {
      EXPECT_FALSE(row.expectAuthFailure) << error.what();
    } catch (const std::exception &error) {
      ADD_FAILURE() << "unexpected failure: " << error.what();
    }
    // Neither kind of failure may leave a session in the pool.
    EXPECT_FALSE(m_container->imapPool().hasSession(stored.id));
  }
}

TEST_F(AppContainerServicesTest, theRegistrationCarriesTheBuildsVersion) {
  const InstallationRegistration registration = await(m_container->relayRegistrar().buildRegistration());
  // This check alone would also pass if both parts were empty, giving just "+". The pattern below
  // rules that out: 1.2.3+45 matches, while 1.2+45 and 1.2.3+ do not.
  EXPECT_EQ(registration.appVersion, appVersionName() + u'+' + appBuildNumber());
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\+\\S+$")).match(registration.appVersion).hasMatch())
      << registration.appVersion.toStdString();
}

TEST_F(AppContainerServicesTest, withoutADatabaseTheAccountsWorkAndMailServicesSaySo) {
  // A null database is accepted by the constructor. Services that need one throw only when they
  // are asked for, so the account list stays usable on its own.
  AppContainer container({m_preferences.get(), nullptr, &m_secrets});
  EXPECT_NO_THROW(container.accounts());
  // EXPECT_THROW would check only the type. The text matters too, because it has to tell the
  // reader which service is unavailable.
  try {
    container.mailSync();
    ADD_FAILURE() << "a container without a database has no synchronisation";
  } catch (const std::runtime_error &error) {
    EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("синхронизация"))) << error.what();
  }
  EXPECT_THROW(container.messageLoader(), std::runtime_error);
  EXPECT_THROW(container.webAuth(), std::runtime_error);
}

// An attached engine's screens find the container's own services in the
// registry; a container without a database offers them only what it has.
TEST_F(AppContainerServicesTest, theWiringHandsAttachedScreensTheContainersServices) {
  // A local engine is destroyed at the end of the test body, before the fixture's container, whose
  // services its registry refers to.
  QQmlEngine engine;
  m_container->attachTo(engine);
  const ServiceRegistry &registry = ServiceRegistry::of(&engine);
  // Addresses are compared because the screens must share the container's objects, not hold equal
  // ones. Where the registry offers an interface, the container's object is cast to that base
  // first, since a base part may lie at another address than the whole object.
  EXPECT_EQ(&registry.get<SnackBarHost>(), &m_container->snackBars());
  EXPECT_EQ(&registry.get<Navigator>(), static_cast<Navigator *>(&m_container->router()));
  EXPECT_EQ(&registry.get<MessageSelection>(), &m_container->messageSelection());
  EXPECT_EQ(&registry.get<MailLists>(), &m_container->mailLists());
  EXPECT_EQ(&registry.get<OutboxController>(), &m_container->outbox());
  EXPECT_EQ(&registry.get<MessageContent>(), static_cast<MessageContent *>(&m_container->messageLoader()));
  EXPECT_EQ(m_container->messageActions().actions(), static_cast<MessageActionService *>(&m_container->mailActions()))
      << "the lists and the actions sheet act through the container's message actions";
  // The reader receives its services as one bundle of pointers. Its actions are compared with
  // those behind messageActions(), so an action taken in the reader and one taken in a list go
  // through the same service.
  const MessageScreenServices &reader = registry.get<MessageScreenServices>();
  EXPECT_EQ(reader.actions, m_container->messageActions().actions()) << "the reader acts as the lists do";
  EXPECT_EQ(reader.content, static_cast<MessageContent *>(&m_container->messageLoader()));
  EXPECT_EQ(reader.navigator, static_cast<Navigator *>(&m_container->router()));
  EXPECT_EQ(reader.readerActions, static_cast<ReaderActions *>(&m_container->messageActions()));
  EXPECT_EQ(&registry.get<SignIn>(), &m_container->signIn());
  EXPECT_EQ(&registry.get<AccountStore>(), static_cast<AccountStore *>(&m_container->accountManager()));
  EXPECT_NE(registry.find<AccountNavigation>(), nullptr);

  // This container shares the preferences and secrets with the first one and lacks only the
  // database. It is declared before its engine, so the engine is destroyed first.
  AppContainer withoutDatabase({m_preferences.get(), nullptr, &m_secrets});
  QQmlEngine other;
  withoutDatabase.attachTo(other);
  const ServiceRegistry &partial = ServiceRegistry::of(&other);
  // get() returns a reference and suits services that must be there. find() returns a pointer that
  // is null for an unregistered type, so absence is checked with find().
  EXPECT_EQ(&partial.get<AccountsController>(), &withoutDatabase.accounts());
  EXPECT_EQ(&partial.get<SnackBarHost>(), &withoutDatabase.snackBars());
  EXPECT_EQ(partial.find<MailLists>(), nullptr);
  EXPECT_EQ(partial.find<MessageScreenServices>(), nullptr);
  EXPECT_EQ(partial.find<SignIn>(), nullptr);
  EXPECT_EQ(partial.find<OutboxController>(), nullptr);
  // messageActions() exists even without a database; only the service behind it is null, so
  // callers have to allow for that.
  EXPECT_EQ(withoutDatabase.messageActions().actions(), nullptr);
}

// The container goes before the resources it was given; nothing it started may
// touch its services afterwards (the sanitizer build watches this).
TEST_F(AppContainerServicesTest, destroysCleanlyAfterWork) {
  const EmailAccount stored = await(m_container->accounts().add(
      unreachableAccount(QStringLiteral("busy")), std::make_shared<PasswordSecret>(QStringLiteral("secret"))));
  // The sync fails at the refused port, but by then it has used the gateway, the pool and the
  // status. scheduleTrim() then asks for more work that nobody waits for before the container
  // goes.
  await(m_container->mailSync().syncAccount(stored));
  m_container->mailStorage().scheduleTrim();
  // The order is the point of the test. Once the container is gone, drain() still needs a living
  // database, so that is released only afterwards, and the preferences last. A leftover task that
  // used a container service would now touch freed memory.
  m_container.reset();
  test::drain(*m_database);
  m_database.reset();
  m_preferences.reset();
}

// A removal still in its undo window reaches the server when the application
// is suspended: through the container's gateway, whose failure here (no
// server) puts the row back.
TEST_F(AppContainerServicesTest, waitingRemovalsAreCommittedWhenTheApplicationIsSuspended) {
  // In a run with a plain QCoreApplication the cast gives null. There is then no
  // applicationStateChanged signal to emit, so the test is skipped rather than failed.
  auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (!application) GTEST_SKIP() << "needs a GUI application";
  const EmailAccount stored = await(m_container->accounts().add(
      unreachableAccount(QStringLiteral("removing")), std::make_shared<PasswordSecret>(QStringLiteral("secret"))));
  // The message is written straight to the cache, as no server can deliver it. The uid 7 here and
  // in the MessageRef below must agree, as must the account id and INBOX, or the lookup finds
  // nothing.
  MailSummary summary = test::fakeSummary(QStringLiteral("Счёт"));
  summary.uid = 7;
  const Classification classification{MailCategory::important, ClassificationSource::heuristics,
                                      QStringLiteral("Личное письмо"), std::nullopt};
  await(m_container->mailCache().upsertMessages(stored.id, QStringLiteral("INBOX"), MailboxRole::inbox, 77,
                                                {ClassifiedSummary{classification, summary}}));
  const MessageRef ref{stored.id, QStringLiteral("INBOX"), 7};
  const std::optional<MessageItem> item = await(m_container->mailCache().message(ref));
  ASSERT_TRUE(item);

  // trash() returns once the local row is gone. The server's part waits in the PendingRemoval,
  // which is still unsettled at this point.
  const std::shared_ptr<PendingRemoval> removal = await(m_container->mailActions().trash(*item));
  EXPECT_FALSE(await(m_container->mailCache().message(ref))) << "the row leaves the cache at once";
  EXPECT_FALSE(removal->isSettled());

  // The signal is emitted by hand because a test cannot make the platform suspend the application.
  // qWaitFor keeps the event loop running, which the commit needs to make progress; 10000 is a
  // limit in milliseconds, not a fixed delay.
  Q_EMIT application->applicationStateChanged(Qt::ApplicationSuspended);
  ASSERT_TRUE(QTest::qWaitFor([&] { return removal->isSettled(); }, 10000));
  EXPECT_TRUE(await(m_container->mailCache().message(ref))) << "the failed commit put the row back";
  // A sync of this account that is still under way has to end before the fixture takes the
  // container down.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m_container->syncStatus().state(stored.id).syncing; }, 10000));
}

} // namespace
} // namespace olvik

namespace olvik {
namespace {

// The runtime exists while an account does, and the IDLE watchers, which
// nothing else starts, follow the account list through it. (Its start also
// talks to the relay, so it is not run against the real container here.)
TEST_F(AppContainerServicesTest, theRuntimeLivesWhileAccountsExistAndTheWatchersFollowTheList) {
  AppContainer &c = *m_container;
  // The account count runs 0, 1, 2, 1, 0 in this test. The runtime appears at the first step up,
  // is kept while the second account joins, and is gone again at zero.
  EXPECT_EQ(c.runtimeHost().runtime(), nullptr);
  await(c.accounts().add(unreachableAccount(QStringLiteral("a"))));
  MailRuntime *runtime = c.runtimeHost().runtime();
  ASSERT_NE(runtime, nullptr);
  // Existing and started are separate states: adding an account makes the runtime but does not
  // start it. The watchers checked below follow the list even so.
  EXPECT_FALSE(runtime->started());

  await(c.accounts().add(unreachableAccount(QStringLiteral("b"))));
  EXPECT_EQ(c.runtimeHost().runtime(), runtime);
  QList<QString> watched = c.liveUpdates().watchedIds();
  // Sorting removes the order of watchedIds() from the comparison. The parentheses round the
  // expected list keep the macro from splitting it at its comma.
  std::sort(watched.begin(), watched.end());
  EXPECT_EQ(watched, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));

  await(c.accounts().remove(QStringLiteral("a")));
  EXPECT_EQ(c.liveUpdates().watchedIds(), QList<QString>{QStringLiteral("b")});
  await(c.accounts().remove(QStringLiteral("b")));
  EXPECT_EQ(c.runtimeHost().runtime(), nullptr);
  // Stopping is awaited so that no watcher is still winding down when the fixture destroys the
  // container.
  await(c.liveUpdates().stopAll());
}

// Pausing the application sends held mail at once, through the container's
// sender: here to a closed port, so the entry ends failed with the network text.
TEST_F(AppContainerServicesTest, pausingTheApplicationSendsTheScheduledMail) {
  AppContainer &c = *m_container;
  const EmailAccount stored = await(c.accounts().add(unreachableAccount(QStringLiteral("sending")),
                                                     std::make_shared<PasswordSecret>(QStringLiteral("secret"))));
  OutgoingMessage message;
  message.account = stored;
  message.to = {MailContact{QStringLiteral("friend@olvik.test"), std::nullopt}};
  message.subject = QStringLiteral("Тема");
  // send() returns an id at once and holds the message back. The id is the handle through which
  // the outcome is followed.
  const int id = c.outbox().send(message);
  ASSERT_NE(c.runtimeHost().runtime(), nullptr);
  // The pause is handed to the runtime directly instead of through a platform signal. Adding the
  // account created that runtime, and the ASSERT above guards the dereference.
  c.runtimeHost().runtime()->lifecycleChanged(AppLifecycleState::paused);
  // The entry is looked up anew on each poll. It has to remain in the outbox after failing, since
  // the next check reads its error text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.outbox().entry(id)->status == OutboxStatus::failed; }, 10000));
  EXPECT_EQ(c.outbox().entry(id)->error, QStringLiteral("Нет связи с почтовым сервером. Проверьте интернет."));
  await(c.liveUpdates().stopAll());
}

} // namespace
} // namespace olvik
