/*
 * Runs a MessageLoader over a temporary mail database, cache, storage and preferences, with the
 * mail server replaced by a script. Each test sets what the scripted remote will answer, awaits a
 * loader call, then checks the result together with the remote's call log. That log is what tells
 * a fresh fetch from a stored copy, since both give equal values. The database, cache, storage,
 * accounts and loader are built in that order because each later step uses what was built before
 * it. Two tests reset the loader first and then what it stands on while a coroutine is still
 * unfinished, and check how that coroutine ends.
 */
#include "features/mail/data/message_loader.h"

#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/accounts_controller.h"
#include "features/accounts/data/in_memory_secure_store.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/mail_storage.h"
#include "support/coro_test.h"
#include "support/sync_test_support.h"
#include "support/temporary_mail_database.h"
#include "support/wait_until.h"
#include "util/clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace olvik {
namespace {

using test::await;

// Answers body and attachment from a script and logs each call; anything else
// is not expected of the loader.
class ScriptedRemote final : public MailRemote {
public:
  // Returned by every body call and not used up, so repeated fetches give the same value and only
  // the log shows how many there were.
  MailBody nextBody;
  QByteArray nextAttachment;
  QStringList calls;

  // The size is logged too, so a test can see that the loader passes on the size from the message
  // summary.
  QCoro::Task<MailBody> body(QString path, qint64 uid, qint64 size) override {
    calls << QStringLiteral("body %1 %2 %3").arg(path).arg(uid).arg(size);
    co_return nextBody;
  }
  // The call is logged before the wait, so a non-empty log means that a download is in flight. The
  // answer is read from nextAttachment only after the wait has ended.
  QCoro::Task<QByteArray> attachment(QString path, qint64 uid, QString fetchId) override {
    calls << QStringLiteral("attachment %1 %2 %3").arg(path).arg(uid).arg(fetchId);
    if (hold) {
      // The future is a local in the coroutine frame, so the wait stays tied to this promise even
      // if a test puts another one into hold.
      const QFuture<void> released = hold->future();
      co_await released;
    }
    co_return nextAttachment;
  }
  // While set, attachment downloads wait until it finishes.
  std::shared_ptr<QPromise<void>> hold;

  // With no co_return in its body this is a plain function, not a coroutine, so the exception
  // leaves at the call itself and is not kept in a task until somebody awaits it. The overrides
  // below work the same way.
  QCoro::Task<QList<RemoteFolder>> folders() override { throw unexpected(); }
  QCoro::Task<FolderStatus> status(QString) override { throw unexpected(); }
  QCoro::Task<> setFlag(QString, QList<qint64>, MailFlag, bool) override { throw unexpected(); }
  QCoro::Task<QList<qint64>> uidsSince(QString, qint64) override { throw unexpected(); }
  QCoro::Task<QList<qint64>> latestUids(QString, int) override { throw unexpected(); }
  QCoro::Task<QList<SentEnvelope>> recentRecipients(QString, int) override { throw unexpected(); }
  QCoro::Task<bool> containsMessageId(QString, QString) override { throw unexpected(); }
  QCoro::Task<> append(QString, QByteArray) override { throw unexpected(); }
  QCoro::Task<> deleteForever(QString, QList<qint64>) override { throw unexpected(); }
  QCoro::Task<> move(QString, QList<qint64>, QString) override { throw unexpected(); }
  QCoro::Task<QMap<qint64, FlagState>> flags(QString, qint64) override { throw unexpected(); }
  QCoro::Task<QList<MailSummary>> summaries(QString, QList<qint64>) override { throw unexpected(); }
  QCoro::Task<QList<qint64>> searchText(QString, QString) override { throw unexpected(); }
  QCoro::Task<QList<qint64>> uidsBefore(QString, qint64) override { throw unexpected(); }

private:
  static std::logic_error unexpected() { return std::logic_error("not expected of the loader"); }
};

class ScriptedGateway final : public MailGateway {
public:
  ScriptedRemote remote;
  // One entry for each run, in order, so comparing the whole list also checks how many operations
  // went through the gateway.
  QList<std::chrono::milliseconds> timeouts;

  // The timeout is recorded but not enforced, which lets a held download wait as long as a test
  // needs. The operation is taken by value, so it lives in this coroutine's frame, captures
  // included, until the awaited task ends. What it throws passes on to the loader.
  QCoro::Task<> run(EmailAccount, Operation operation, std::chrono::milliseconds timeout) override {
    timeouts << timeout;
    co_await operation(remote);
  }
  QCoro::Task<> close(QString) override { co_return; }
  QCoro::Task<> closeAll() override { co_return; }
};

class MessageLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(
        database, [] {}, clock);
    MailStorage::Options options;
    // The two directories are sibling folders under cacheDir, so the start of a saved path shows
    // which one the storage chose.
    options.cacheDirectory = [this]() -> QCoro::Task<QString> { co_return cacheDir.filePath(QStringLiteral("cache")); };
    options.temporaryDirectory = [this]() -> QCoro::Task<QString> {
      co_return cacheDir.filePath(QStringLiteral("tmp"));
    };
    // The storage gets a pointer to the fixture's clock. The clock is the first member declared
    // and so the last destroyed, after the storage.
    options.clock = &clock;
    storage = std::make_unique<MailStorage>(*cache, preferences, options);
    repository = std::make_unique<AccountRepository>(preferences, secrets);
    accounts = std::make_unique<AccountsController>(*repository);
    await(accounts->add(test::testAccount(QStringLiteral("acc"))));
    // The loader gets a function rather than a list, so it can look up the accounts as they stand
    // when it asks. The id "acc" added above is the one the item below refers to.
    loader = std::make_unique<MessageLoader>(*cache, gateway, *storage, [this] { return accounts->accounts(); });
    // These values come back in the log: the folder, uid and size make the entry "body INBOX 42
    // 1234".
    item.ref = MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), 42};
    item.summary.uid = 42;
    item.summary.size = 1234;
  }

  // The order of the members matters. They are destroyed in reverse, so the loader goes before the
  // gateway, storage and cache it was given. The preferences initializer reads dir, which
  // therefore has to be declared above it.
  ManualClock clock;
  QTemporaryDir dir;
  QTemporaryDir cacheDir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  InMemorySecureStore secrets;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<MailStorage> storage;
  std::unique_ptr<AccountRepository> repository;
  std::unique_ptr<AccountsController> accounts;
  ScriptedGateway gateway;
  std::unique_ptr<MessageLoader> loader;
  MessageItem item;
};

// The first call shows what reaches the gateway: folder, uid, size and the default timeout. The
// second returns an equal value while the log stays at one entry, so it was answered without the
// remote.
TEST_F(MessageLoaderTest, fetchesABodyOnceThenServesItFromTheCache) {
  const MailAttachment pdf{QStringLiteral("2"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 10};
  gateway.remote.nextBody = MailBody{QStringLiteral("<p>Привет</p>"), QStringLiteral("Привет"), {pdf}};
  const MessageBody expected{QStringLiteral("<p>Привет</p>"), QStringLiteral("Привет"), {pdf}};
  EXPECT_EQ(await(loader->body(item)), expected);
  EXPECT_EQ(gateway.remote.calls, QStringList{QStringLiteral("body INBOX 42 1234")});
  EXPECT_EQ(gateway.timeouts, QList<std::chrono::milliseconds>{MailGateway::kDefaultTimeout});

  EXPECT_EQ(await(loader->body(item)), expected);
  EXPECT_EQ(gateway.remote.calls.size(), 1);
}

TEST_F(MessageLoaderTest, withOfflineStorageOffFetchesEveryTimeAndStoresNothing) {
  await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, false));
  gateway.remote.nextBody = MailBody{QStringLiteral("<p>x</p>"), std::nullopt, {}};
  await(loader->body(item));
  await(loader->body(item));
  EXPECT_EQ(gateway.remote.calls.size(), 2);
  // Asking the cache directly tells "nothing was saved" apart from "saved but not used", which the
  // count of two calls alone would not.
  EXPECT_EQ(await(cache->body(item.ref)), std::nullopt);
}

// An HTML part of two spaces counts as no HTML. The plain part, being markup, moves into the HTML
// place, and the plain place becomes empty.
TEST_F(MessageLoaderTest, plainTextThatIsHtmlIsShownAsHtml) {
  const QString markup = QStringLiteral("<html><body><p>Счёт</p><br></body></html>");
  gateway.remote.nextBody = MailBody{QStringLiteral("  "), markup, {}};
  EXPECT_EQ(await(loader->body(item)), (MessageBody{markup, std::nullopt, {}}));
  // What is stored is the body as fetched; the cached copy is turned the same way.
  EXPECT_EQ(await(cache->body(item.ref)), (MessageBody{QStringLiteral("  "), markup, {}}));
  EXPECT_EQ(await(loader->body(item)), (MessageBody{markup, std::nullopt, {}}));

  // A body whose HTML part has content comes back unchanged, even though its plain part is markup
  // too.
  const MessageBody withHtml{QStringLiteral("<b>x</b>"), markup, {}};
  EXPECT_EQ(MessageLoader::withHtmlFromPlain(withHtml), withHtml);
}

TEST_F(MessageLoaderTest, aRemovedAccountFails) {
  item.ref.accountId = QStringLiteral("gone");
  try {
    await(loader->body(item));
    FAIL() << "no error";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "Ящик удалён");
  }
  // The error has to come before any request: with no matching account the remote is not called.
  EXPECT_TRUE(gateway.remote.calls.isEmpty());
}

// Saves one attachment four times over and follows the log. The first download fetches, the second
// reuses the file, the third fetches because the file was emptied, and the last fetches because
// the storage setting now points elsewhere.
TEST_F(MessageLoaderTest, savesAnAttachmentOnceUnderItsSafeName) {
  const AttachmentInfo attachment{QStringLiteral("3"), QStringLiteral("a/b:c?.pdf"), QStringLiteral("application/pdf"),
                                  std::nullopt};
  gateway.remote.nextAttachment = QByteArray("%PDF");
  const AttachmentFile file = await(loader->downloadAttachment(item, attachment));
  // The slash, the colon and the question mark each turn into an underscore, so "a/b:c?.pdf"
  // becomes "a_b_c_.pdf". A slash left in would add a folder to the path.
  EXPECT_TRUE(file.path.endsWith(QStringLiteral("/a_b_c_.pdf")));
  EXPECT_TRUE(file.path.startsWith(cacheDir.filePath(QStringLiteral("cache/mail_attachments/"))));
  EXPECT_EQ(file.mediaType, QStringLiteral("application/pdf"));
  EXPECT_EQ(gateway.timeouts, QList<std::chrono::milliseconds>{MessageLoader::kAttachmentTimeout});
  EXPECT_EQ(await(loader->downloadAttachment(item, attachment)), file);
  EXPECT_EQ(gateway.remote.calls, QStringList{QStringLiteral("attachment INBOX 42 3")});

  // An empty saved copy is fetched again.
  QFile::resize(file.path, 0);
  await(loader->downloadAttachment(item, attachment));
  EXPECT_EQ(gateway.remote.calls.size(), 2);

  await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, false));
  const AttachmentFile temporary = await(loader->downloadAttachment(item, attachment));
  EXPECT_TRUE(temporary.path.startsWith(cacheDir.filePath(QStringLiteral("tmp/attachments/"))));
  // The copy under the cache folder is whole again by now, yet it is not used with offline storage
  // off: the third call went to the remote.
  EXPECT_EQ(gateway.remote.calls.size(), 3);
}

// Two downloads of the same attachment are started while the remote is held back, so neither can
// find a finished file. One logged call and two equal results show that they shared a single
// fetch.
TEST_F(MessageLoaderTest, concurrentDownloadsOfOneAttachmentFetchAndWriteItOnce) {
  const AttachmentInfo attachment{QStringLiteral("3"), QStringLiteral("отчёт.pdf"), QStringLiteral("application/pdf"),
                                  std::nullopt};
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline storage on" : "offline storage off");
    await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, offline));
    gateway.remote.calls.clear();
    // The rounds use different bytes, 262144 of 'x' and then of 'y', so a file left by the first
    // round could not pass for the result of the second.
    const QByteArray bytes(256 * 1024, offline ? 'x' : 'y');
    gateway.remote.nextAttachment = bytes;
    gateway.remote.hold = std::make_shared<QPromise<void>>();
    gateway.remote.hold->start();
    auto first = test::startWith(loader->downloadAttachment(item, attachment));
    auto second = test::startWith(loader->downloadAttachment(item, attachment));
    // The remote is released only after a request has reached it, so the fetch is really pending
    // while both downloads are open.
    ASSERT_TRUE(test::spinUntil([&] { return !gateway.remote.calls.isEmpty(); }));
    gateway.remote.hold->finish();
    ASSERT_TRUE(test::spinUntil([&] { return *first.done && *second.done; }));

    ASSERT_FALSE(*first.error);
    ASSERT_FALSE(*second.error);
    EXPECT_EQ(**first.value, **second.value);
    EXPECT_EQ(gateway.remote.calls.size(), 1);
    QFile file((*first.value)->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(QFileInfo(file).dir().entryList(QDir::Files), QStringList{QStringLiteral("отчёт.pdf")})
        << "nothing but the file is left in its folder";
    QFile::remove(file.fileName());
  }
}

// Another writer's file in progress sits beside the target under the plain
// ".part" name: it is neither written into nor removed.
TEST_F(MessageLoaderTest, aDownloadWritesThroughATemporaryFileOfItsOwn) {
  const AttachmentInfo attachment{QStringLiteral("3"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                  std::nullopt};
  // Asks the storage for the very path the loader will use, so that the foreign file can be put
  // beside it in advance. The download below confirms that both agree on the path.
  const QString path = await(storage->attachmentFile(item.ref, attachment.fetchId, QStringLiteral("a.pdf")));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile foreign(path + QStringLiteral(".part"));
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write("half of another download");
  foreign.close();
  gateway.remote.nextAttachment = QByteArray("%PDF-1.7 whole");

  EXPECT_EQ(await(loader->downloadAttachment(item, attachment)).path, path);

  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("%PDF-1.7 whole"));
  ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
  EXPECT_EQ(foreign.readAll(), QByteArray("half of another download"));
  // The pattern matches the foreign file and would also match a leftover of the loader's own
  // ending in ".part", so exactly one name is expected.
  QStringList parts = QFileInfo(path).dir().entryList({QStringLiteral("*.part")}, QDir::Files);
  EXPECT_EQ(parts, QStringList{QStringLiteral("a.pdf.part")}) << "no temporary file of ours is left";
}

// The program quits (or a view test ends) while a body is still being read
// from the store: the loader, the cache and the database go first, and the
// read ends after them. It still answers, and reaches none of them.
TEST_F(MessageLoaderTest, aBodyReadThatEndsAfterTheLoaderIsGoneTouchesNothing) {
  // The text holds no markup, so it is not moved into the HTML place and the stored body is
  // expected back as it is.
  const MessageBody stored{std::nullopt, QStringLiteral("Привет"), {}};
  await(cache->saveBody(item.ref, stored));
  // A QCoro task starts running at the call, so the read is already under way when the objects
  // below are destroyed. Nothing here runs the event loop before the last reset.
  QCoro::Task<MessageBody> reading = loader->body(item);
  loader.reset();
  storage.reset();
  cache.reset();
  // The database is held by a shared pointer, so this gives up only the fixture's share of it.
  database.reset();
  EXPECT_EQ(await(reading), stored);
}

// Likewise for an attachment whose download ends after the loader: it fails
// instead of writing through a storage that is gone.
TEST_F(MessageLoaderTest, aDownloadThatEndsAfterTheLoaderIsGoneFailsWithoutWriting) {
  const AttachmentInfo attachment{QStringLiteral("3"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                  std::nullopt};
  gateway.remote.nextAttachment = QByteArray("%PDF");
  gateway.remote.hold = std::make_shared<QPromise<void>>();
  gateway.remote.hold->start();
  QCoro::Task<AttachmentFile> downloading = loader->downloadAttachment(item, attachment);
  // Waiting for the log entry makes sure that the download is parked inside the remote. The
  // gateway and its remote are not reset, so the code that resumes there still has its object.
  ASSERT_TRUE(test::waitUntil([&] { return !gateway.remote.calls.isEmpty(); }));
  loader.reset();
  storage.reset();
  cache.reset();
  database.reset();
  // Only now does the remote answer, and the download goes on with no loader or storage behind it.
  gateway.remote.hold->finish();
  EXPECT_THROW(await(downloading), std::runtime_error);
  // QDir::isEmpty is also true for a folder that does not exist, so this holds whether or not the
  // folder had been made before the wait.
  EXPECT_TRUE(QDir(cacheDir.filePath(QStringLiteral("cache/mail_attachments"))).isEmpty());
}

} // namespace
} // namespace olvik
