/*
 * Tests MailStorage on real files in temporary directories, with bodies kept in a MailCache on a
 * temporary database. Files are written with chosen modification times and bodies are stamped by
 * the manual clock, which together give the order in which trim() evicts. The offline switch in
 * the preferences decides whether attachments go to the cache directory or the temporary one, and
 * whether saved pictures are used. Size tests read the result back through usage(), while path,
 * link and permission tests look at the disk itself.
 */
#include "features/mail/data/mail_storage.h"

#include "core/settings/json_preferences_store.h"
#include "core/settings/preference_keys.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/temporary_mail_database.h"
#include "util/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvik {
namespace {

using test::await;
using namespace std::chrono_literals;

constexpr qint64 MiB = 1024 * 1024;

// Lowercase hex digest, used to work out the names that the storage gives to attachment folders
// and saved images.
QString sha1(const QString &text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A file of exactly `size` bytes that starts with the eight-byte PNG signature, the rest being
// filler. `size` must be at least 8. The image files have no extension, so these first bytes are
// what marks them as PNG.
QByteArray png(qint64 size) {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.append(QByteArray(size - bytes.size(), 'p'));
  return bytes;
}

class MailStorageTest : public ::testing::Test {
protected:
  // The order matters: the cache needs the database, and the storage takes the cache by reference.
  // The options point both directories at temporary ones and the timer at the manual clock, so no
  // test touches the user's own folders.
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(
        database, [] {}, clock);
    MailStorage::Options options;
    options.cacheDirectory = [this]() -> QCoro::Task<QString> { co_return cacheDir.path(); };
    options.temporaryDirectory = [this]() -> QCoro::Task<QString> { co_return tempDir.path(); };
    options.clock = &clock;
    storage = std::make_unique<MailStorage>(*cache, preferences, options);
  }

  QString cachePath(const QString &relative) const { return cacheDir.filePath(relative); }

  // Creates the parent folders and sets the file's modification time, which is its age when
  // storage is trimmed.
  void writeFile(const QString &path, const QByteArray &bytes, qint64 mtimeMs) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The first entry leaves the access time alone. The second splits milliseconds into seconds
    // and nanoseconds: 1,500 ms becomes 1 s and 500,000,000 ns.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtimeMs / 1000), long(mtimeMs % 1000) * 1'000'000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
  }

  // A body that counts `bytes`: its HTML and the attachment list "[]".
  void saveBody(qint64 uid, qint64 bytes) {
    // The attachment list "[]" takes two bytes, so 1,000 bytes means 998 letters of HTML. `bytes`
    // must be at least 2. The body has no time argument: its age comes from the clock at this
    // moment.
    await(cache->saveBody(MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), uid},
                          MessageBody{QString(bytes - 2, QLatin1Char('h')), std::nullopt, {}}));
  }

  // Lets the work started on the event loop, the database and the thread pool finish.
  void settle() {
    // The database is drained again after the thread pool, because a finished pool job can queue
    // further work.
    test::drain(*database);
    QThreadPool::globalInstance()->waitForDone();
    test::drain(*database);
  }

  // Members are destroyed in reverse order, so the storage goes before the cache, and the cache
  // before the database and the clock.
  ManualClock clock;
  QTemporaryDir dir;
  QTemporaryDir cacheDir;
  QTemporaryDir tempDir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<MailStorage> storage;
};

TEST_F(MailStorageTest, attachmentsGoWhereTheSwitchSays) {
  const MessageRef ref{QStringLiteral("acc"), QStringLiteral("INBOX"), 7};
  // The folder name is the digest of account, mailbox, uid and part number joined with "|", so
  // parts of different messages with the same file name do not collide.
  const QString digest = sha1(QStringLiteral("acc|INBOX|7|2.1"));
  EXPECT_EQ(await(storage->attachmentFile(ref, QStringLiteral("2.1"), QStringLiteral("a.pdf"))),
            cachePath(QStringLiteral("mail_attachments/") + digest + QStringLiteral("/a.pdf")));
  // The same digest now appears under the temporary directory, so switching changes the root and
  // leaves the rest of the path scheme alone.
  await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, false));
  EXPECT_EQ(await(storage->attachmentFile(ref, QStringLiteral("2.1"), QStringLiteral("a.pdf"))),
            tempDir.filePath(QStringLiteral("attachments/") + digest + QStringLiteral("/a.pdf")));
  EXPECT_EQ(await(storage->savedAttachment(ref, QStringLiteral("2.1"), QStringLiteral("a.pdf"))), std::nullopt);
}

TEST_F(MailStorageTest, savesThroughPartFileAndFindsOnlyNonEmptyFiles) {
  const MessageRef ref{QStringLiteral("acc"), QStringLiteral("INBOX"), 7};
  const QString path = await(storage->attachmentFile(ref, QStringLiteral("2"), QStringLiteral("a.pdf")));
  // attachmentFile() just works out a path. Nothing is saved yet, so the lookup finds nothing.
  EXPECT_EQ(await(storage->savedAttachment(ref, QStringLiteral("2"), QStringLiteral("a.pdf"))), std::nullopt);

  // A ".part" beside the file, stale or another writer's, does not block the
  // next write and is not touched by it; the write leaves no ".part" of its own.
  writeFile(path + QStringLiteral(".part"), "stale", clock.nowMs());
  await(storage->saveAttachment(path, QByteArray("%PDF-1.7")));
  EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({QStringLiteral("*.part")}, QDir::Files),
            QStringList{QStringLiteral("a.pdf.part")});
  QFile stale(path + QStringLiteral(".part"));
  ASSERT_TRUE(stale.open(QIODevice::ReadOnly));
  EXPECT_EQ(stale.readAll(), QByteArray("stale"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.7"));
  EXPECT_EQ(await(storage->savedAttachment(ref, QStringLiteral("2"), QStringLiteral("a.pdf"))), path);

  // An empty file counts as not saved, so an attachment that came to nothing is not offered as a
  // finished one.
  await(storage->saveAttachment(path, QByteArray()));
  EXPECT_EQ(await(storage->savedAttachment(ref, QStringLiteral("2"), QStringLiteral("a.pdf"))), std::nullopt);
}

TEST_F(MailStorageTest, aFileWithANameOfTheLongestLengthIsSavedWhole) {
  // 125 Cyrillic letters and ".pdf": 254 bytes, one short of the file system's limit.
  const QString name = QString(125, QChar(0x0436)) + QStringLiteral(".pdf");
  // 125 letters at two bytes each plus four for ".pdf" make 254. Appending ".part" to this name
  // would give 259 bytes, over the limit of 255, so the temporary name cannot simply be the full
  // name with a suffix.
  ASSERT_EQ(QFile::encodeName(name).size(), 254);
  const QString path = cachePath(QStringLiteral("mail_attachments/x/") + name);
  await(storage->saveAttachment(path, QByteArray("%PDF-1.7")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.7"));
  // The finished file is alone in its folder, so the temporary one is gone.
  EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{name});
}

TEST_F(MailStorageTest, partFileNeverWritesThroughALink) {
  const QString path = cachePath(QStringLiteral("mail_attachments/x/a.pdf"));
  const QString victim = dir.filePath(QStringLiteral("victim"));
  writeFile(victim, "keep", clock.nowMs());
  QDir().mkpath(QFileInfo(path).path());
  // The link sits at the name next to the target with ".part" added. Opening that name for writing
  // would follow the link and overwrite the file it points at.
  ASSERT_TRUE(QFile::link(victim, path + QStringLiteral(".part")));
  await(storage->saveAttachment(path, QByteArray("new")));
  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("keep"));
  EXPECT_FALSE(QFileInfo(path).isSymLink());
}

TEST_F(MailStorageTest, usageCountsBodiesAndFilesButNotTemporaryOnes) {
  saveBody(1, 1000);
  writeFile(cachePath(QStringLiteral("mail_images/abc")), QByteArray(300, 'i'), clock.nowMs());
  writeFile(cachePath(QStringLiteral("mail_attachments/d/x.bin")), QByteArray(200, 'a'), clock.nowMs());
  writeFile(cachePath(QStringLiteral("mail_attachments/d/y.bin.part")), QByteArray(50, 'a'), clock.nowMs());
  writeFile(tempDir.filePath(QStringLiteral("attachments/d/z.bin")), QByteArray(999, 'a'), clock.nowMs());
  // The 250 for attachments is 200 plus the 50 of the ".part" file, which counts because it takes
  // space in the cache directory too. The 999 bytes under the temporary directory are left out.
  EXPECT_EQ(await(storage->usage()), (StorageUsage{1000, 300, 250}));
}

// Trimming starts above the limit but aims for 90% of it, here 90 MB. After the first eviction 100
// MB remain, still over the target, so a second item has to go.
TEST_F(MailStorageTest, trimEvictsOldestDownToNinetyPercent) {
  await(preferences.setInt(PreferenceKeys::offlineStorageLimitMb, 100));
  const qint64 start = clock.nowMs();
  // 120 MB in six 20 MB items, oldest first: a body, an image, an attachment, …
  saveBody(1, 20 * MiB);
  writeFile(cachePath(QStringLiteral("mail_images/old")), QByteArray(20 * MiB, 'i'), start + 1000);
  writeFile(cachePath(QStringLiteral("mail_attachments/d/old.bin")), QByteArray(20 * MiB, 'a'), start + 2000);
  // Body 2 gets its time from the clock, so it has to move to start + 3 s for the body to fall
  // between the old and the new files.
  clock.advance(3s);
  saveBody(2, 20 * MiB);
  writeFile(cachePath(QStringLiteral("mail_images/new")), QByteArray(20 * MiB, 'i'), start + 4000);
  writeFile(cachePath(QStringLiteral("mail_attachments/d/new.bin")), QByteArray(20 * MiB, 'a'), start + 5000);

  await(storage->trim());
  // 120 → 100 → 80 MB: two items go, the oldest body and the oldest image.
  EXPECT_EQ(await(storage->usage()), (StorageUsage{20 * MiB, 20 * MiB, 40 * MiB}));
  EXPECT_FALSE(QFileInfo::exists(cachePath(QStringLiteral("mail_images/old"))));
  EXPECT_EQ(await(cache->body(MessageRef{QStringLiteral("acc"), QStringLiteral("INBOX"), 1})), std::nullopt);
}

// 60 MB and 40 MB make exactly 100 MB. Although that is over the 90% target, nothing goes, because
// the limit itself is not exceeded.
TEST_F(MailStorageTest, trimLeavesStorageExactlyAtTheLimit) {
  await(preferences.setInt(PreferenceKeys::offlineStorageLimitMb, 100));
  saveBody(1, 60 * MiB);
  writeFile(cachePath(QStringLiteral("mail_images/a")), QByteArray(40 * MiB, 'i'), clock.nowMs() - 1000);
  await(storage->trim());
  EXPECT_EQ(await(storage->usage()).total(), 100 * MiB);
}

// A second request restarts the wait. With requests at 0 s and 4 s, a timer that kept the first
// would fire at 5 s, but the file must still exist at 8 s and go once the clock reaches 9 s.
TEST_F(MailStorageTest, scheduledTrimRunsFiveSecondsAfterTheLastSave) {
  await(preferences.setInt(PreferenceKeys::offlineStorageLimitMb, 100));
  // 101 MB, just over the limit, so the trim has something to remove when it runs.
  writeFile(cachePath(QStringLiteral("mail_images/a")), QByteArray(101 * MiB, 'i'), clock.nowMs());
  storage->scheduleTrim();
  clock.advance(4s);
  storage->scheduleTrim();
  clock.advance(4s);
  settle();
  EXPECT_TRUE(QFileInfo::exists(cachePath(QStringLiteral("mail_images/a"))));
  clock.advance(1s);
  // The manual clock starts the trim, but the deletion itself runs in real time, so the check is
  // repeated for up to five real seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(cachePath(QStringLiteral("mail_images/a"))), 5000);
}

// Clearing covers bodies, images, attachments and the temporary attachments folder. Neighbours in
// the same two directories must survive, as those directories are shared with other content.
TEST_F(MailStorageTest, clearRemovesOnlyOurFolders) {
  saveBody(1, 10);
  writeFile(cachePath(QStringLiteral("mail_images/a")), "i", clock.nowMs());
  writeFile(cachePath(QStringLiteral("other/keep")), "k", clock.nowMs());
  writeFile(tempDir.filePath(QStringLiteral("attachments/d/x")), "t", clock.nowMs());
  writeFile(tempDir.filePath(QStringLiteral("unrelated")), "u", clock.nowMs());
  // A link in place of a folder of ours loses the link, never what it points at.
  const QString outside = dir.filePath(QStringLiteral("outside"));
  writeFile(outside + QStringLiteral("/precious"), "p", clock.nowMs());
  // Deleting recursively through this link would empty the folder it points at, so the link has to
  // be removed as a link.
  ASSERT_TRUE(QFile::link(outside, cachePath(QStringLiteral("mail_attachments"))));

  await(storage->clear());
  EXPECT_EQ(await(storage->usage()), StorageUsage{});
  EXPECT_FALSE(QFileInfo::exists(cachePath(QStringLiteral("mail_images"))));
  EXPECT_FALSE(QFileInfo::exists(tempDir.filePath(QStringLiteral("attachments"))));
  EXPECT_TRUE(QFileInfo::exists(cachePath(QStringLiteral("other/keep"))));
  EXPECT_TRUE(QFileInfo::exists(tempDir.filePath(QStringLiteral("unrelated"))));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious")));

  await(storage->clear()); // nothing left to delete
}

// The pictures are taken in the order of the HTML. The 10 MB one fits, the 20 MB one does not fit
// in what is left and keeps its address, and the 5 MB one after it still fits. One picture that is
// too large therefore does not end the inlining, and one that was never saved keeps its address as
// well.
TEST_F(MailStorageTest, inliningKeepsWithinTheBudget) {
  const QString html = QStringLiteral(
      "<img src=\"https://x.example/10\"><img src=\"https://x.example/20\"><img src=\"https://x.example/5\">"
      "<img src=\"https://x.example/missing\">");
  writeFile(cachePath(QStringLiteral("mail_images/") + sha1(QStringLiteral("https://x.example/10"))), png(10 * MiB),
            clock.nowMs());
  writeFile(cachePath(QStringLiteral("mail_images/") + sha1(QStringLiteral("https://x.example/20"))), png(20 * MiB),
            clock.nowMs());
  writeFile(cachePath(QStringLiteral("mail_images/") + sha1(QStringLiteral("https://x.example/5"))), png(5 * MiB),
            clock.nowMs());
  const QString inlined = await(storage->withSavedImages(html));
  EXPECT_FALSE(inlined.contains(QStringLiteral("https://x.example/10\"")));
  EXPECT_TRUE(inlined.contains(QStringLiteral("src=\"https://x.example/20\"")));
  EXPECT_FALSE(inlined.contains(QStringLiteral("https://x.example/5\"")));
  EXPECT_TRUE(inlined.contains(QStringLiteral("src=\"https://x.example/missing\"")));
  EXPECT_EQ(inlined.count(QStringLiteral("src=\"data:image/png;base64,")), 2);

  // With offline storage off the HTML comes back unchanged, even though the image files are still
  // on disk.
  await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, false));
  EXPECT_EQ(await(storage->withSavedImages(html)), html);
}

TEST_F(MailStorageTest, attachmentAndImageFoldersAreTheUsersAloneWhateverTheUmask) {
  // With this umask a folder created in the ordinary way gets 0755, so the 0700 expected below has
  // to be set explicitly. The umask belongs to the whole process and is put back before the
  // folders are checked.
  const mode_t before = ::umask(022);
  // An older version left the attachments folder open to all.
  ASSERT_TRUE(QDir().mkpath(cachePath(QStringLiteral("mail_attachments"))));
  ASSERT_EQ(::chmod(QFile::encodeName(cachePath(QStringLiteral("mail_attachments"))).constData(), 0755), 0);
  // The first save meets a folder that is already there with mode 0755, which must be tightened.
  // The second, with the switch off, creates its folders under the temporary directory from
  // nothing.
  const QString path = await(storage->attachmentFile({QStringLiteral("acc"), QStringLiteral("INBOX"), 7},
                                                     QStringLiteral("2"), QStringLiteral("a.pdf")));
  await(storage->saveAttachment(path, QByteArray("%PDF-1.7")));
  await(preferences.setBool(PreferenceKeys::offlineStorageEnabled, false));
  const QString passing = await(storage->attachmentFile({QStringLiteral("acc"), QStringLiteral("INBOX"), 8},
                                                        QStringLiteral("2"), QStringLiteral("b.pdf")));
  await(storage->saveAttachment(passing, QByteArray("%PDF-1.7")));
  ::umask(before);

  for (const QString &folder : {cachePath(QStringLiteral("mail_attachments")), QFileInfo(path).path(),
                                tempDir.filePath(QStringLiteral("attachments")), QFileInfo(passing).path()}) {
    // lstat() looks at the entry itself, so a link in place of the folder would not pass with the
    // mode of its target.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
  }
}

// Needs no fixture, as the directory comes from a static function. It must be a real directory,
// not a link to one, belong to the current user and give no rights to anyone else.
TEST(PrivateTemporaryDirectory, isClosedToOthers) {
  const QString path = MailStorage::privateTemporaryDirectory();
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
}

} // namespace
} // namespace olvik
