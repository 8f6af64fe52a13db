/*
 * Keeps message bodies, remote images and attachments for offline reading under one size limit.
 * Bodies live in MailCache, the other two as files below the cache directory, under digest names
 * that can be worked out again without an index. Saving schedules a trim, which evicts the least
 * recently used items of the three kinds together; a file's modification time stands for its last
 * use, and touch() renews it on reuse. Slow file work goes to worker threads through offLoop,
 * while member state stays on the event loop. With offline storage off, attachments go to a
 * temporary folder instead.
 */
#include "features/mail/data/mail_storage.h"

#include "core/settings/offline_storage_limit_controller.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "core/storage/mail_cache.h"
#include "features/mail/data/remote_image_client.h"
#include "features/mail/data/remote_images.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace olvik {

namespace {

const QString kImagesFolder = QStringLiteral("mail_images");
const QString kAttachmentsFolder = QStringLiteral("mail_attachments");
const QString kTemporaryAttachmentsFolder = QStringLiteral("attachments");
const QString kPartSuffix = QStringLiteral(".part");

// Gives forty hex digits whatever the input, so a long URL or one with slashes still makes a valid
// file name, and the same text leads back to the same file.
QString digest(const QString &text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

struct StoredFile {
  QString path;
  qint64 bytes = 0;
  // The file's modification time in milliseconds since the epoch, comparable with the usedAt of a
  // body.
  qint64 usedAt = 0;
};

std::runtime_error fileError(const char *what, const QString &path, int error) {
  return std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(error));
}

// Makes `path` and whatever of its parents is missing, each new folder open to
// the user alone: saved mail is nobody else's business. `path` itself is closed
// to others when an older version left it open.
void makePrivateFolders(const QString &path) {
  const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) {
    const qsizetype slash = native.lastIndexOf('/');
    // mkdir makes one level only, so missing parents come first. For /a/b/c with only /a present,
    // the calls go down to /a, then b is made, then c.
    if (slash > 0) makePrivateFolders(QFile::decodeName(native.left(slash)));
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
      throw fileError("Не удалось создать папку", path, errno);
    // EEXIST above means someone else made the folder in the meantime; either way `info` must be
    // filled in for the checks below.
    if (::lstat(native.constData(), &info) != 0) throw fileError("Нет доступа к папке", path, errno);
  }
  // lstat does not follow links, so a link to a folder is refused here as well as a plain file.
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error("Не удалось создать папку " + path.toStdString());
  // The mask picks the group and other bits: 0755 leaves 055, so the mode becomes 0700. A folder
  // that belongs to another user keeps its mode.
  if ((info.st_mode & 077) != 0 && info.st_uid == ::getuid() && ::chmod(native.constData(), 0700) != 0) {
    throw fileError("Нет доступа к папке", path, errno);
  }
}

// "<path>.<random>.part" beside the target, with the name cut short where the
// whole would pass the 255 bytes a file name may have.
QString temporaryPathFor(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  QString name = path.mid(slash + 1);
  // In base 36 the random number takes at most 13 characters, so with the dot and ".part" the
  // suffix is at most 19 bytes and at least 236 remain for the name. The limit is in encoded
  // bytes, where a Cyrillic letter takes two in UTF-8.
  const QString suffix = QLatin1Char('.') + QString::number(QRandomGenerator::system()->generate64(), 36) + kPartSuffix;
  while (!name.isEmpty() && QFile::encodeName(name + suffix).size() > 255) name.chop(1);
  return path.left(slash + 1) + name + suffix;
}

// Writes through a temporary file of its own beside the target (above): created
// exclusively and never through a link, flushed to disk, then renamed over the
// final name, so readers never see half a file and two writers of one file
// never share (or remove) each other's temporary. A failed write removes its
// temporary file.
void writeAtomically(const QString &path, const QByteArray &bytes) {
  const QByteArray final = QFile::encodeName(path);
  QString partPath;
  QByteArray part;
  int fd = -1;
  // Only a name clash is worth another random name; a different error ends the loop at once with
  // errno still set by open.
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    partPath = temporaryPathFor(path);
    part = QFile::encodeName(partPath);
    fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw fileError("Не удалось создать файл", partPath, errno);
  const auto fail = [&](const char *what, const QString &name) {
    // Saved first, because close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(part.constData());
    return fileError(what, name, error);
  };
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail("Не удалось записать файл", partPath);
    // write may take fewer bytes than asked: if 4'096 of 10'000 go out, the next call starts at
    // 4'096 with 5'904 left.
    written += n;
  }
  // The data has to reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) throw fail("Не удалось записать файл", partPath);
  if (::rename(part.constData(), final.constData()) != 0) throw fail("Не удалось сохранить файл", path);
  ::close(fd);
}

// Every regular file below `folder` (links are neither followed nor counted);
// a missing folder or an error ends the list with what was found.
QList<StoredFile> listFiles(const QString &folder) {
  QList<StoredFile> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    struct stat info {};
    if (::lstat(QFile::encodeName(it.filePath()).constData(), &info) != 0) break;
    if (!S_ISREG(info.st_mode)) continue;
    // 1'700 s and 250'000'000 ns become 1'700'250 ms. Names are not filtered, so a leftover .part
    // file counts towards the total and can be evicted too.
    files.append(
        {it.filePath(), qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000});
  }
  return files;
}

// Removes a folder of ours with everything below it. A link in its place is
// removed as a link: what it points at is not ours.
void removeTree(const QString &folder) {
  const QFileInfo info(folder);
  if (info.isSymLink()) {
    QFile::remove(folder);
    return;
  }
  if (info.isDir()) QDir(folder).removeRecursively();
}

std::optional<QByteArray> readFile(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile file;
  // With AutoCloseHandle the QFile closes the descriptor when it is destroyed; when this open
  // fails, the descriptor has to be closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  return file.readAll();
}

std::optional<qint64> regularFileSize(const QString &path) {
  struct stat info {};
  // A link or a folder gives the same empty answer as a missing file, so callers treat it as not
  // saved.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return qint64(info.st_size);
}

void setModified(const QString &path, qint64 ms) {
  // The reverse of the sum in listFiles: 1'700'250 ms become 1'700 s and 250'000'000 ns. The
  // access time stays as it was, and a failure is ignored since it only affects the eviction
  // order.
  const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1'000'000}};
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

template <typename F>
auto offLoop(F work) {
  // The work runs on another thread and may outlast the storage object, so the lambdas passed here
  // capture copies and not `this`.
  return QtConcurrent::run(std::move(work));
}

QCoro::Task<QString> defaultCacheDirectory() {
  co_return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QCoro::Task<QString> defaultTemporaryDirectory() {
  auto making = offLoop([] { return MailStorage::privateTemporaryDirectory(); });
  co_return co_await making;
}

} // namespace

MailStorage::MailStorage(MailCache &cache, PreferencesStore &preferences, Options options)
    : m_cache(cache), m_preferences(preferences), m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : Clock::system()) {
  // From here on both functions can be called without a check for an empty one.
  if (!m_options.cacheDirectory) m_options.cacheDirectory = defaultCacheDirectory;
  if (!m_options.temporaryDirectory) m_options.temporaryDirectory = defaultTemporaryDirectory;
}

MailStorage::~MailStorage() { *m_alive = false; }

QString MailStorage::privateTemporaryDirectory() {
  // For user id 1000 and /tmp this is /tmp/olvik-1000.
  const QString path = QDir::tempPath() + QStringLiteral("/olvik-") + QString::number(::getuid());
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    throw fileError("Не удалось создать папку", path, errno);
  }
  // Another user may have made the name first in a shared /tmp: use it only
  // when it is really ours and closed to others.
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) throw fileError("Нет доступа к папке", path, errno);
  // lstat reports a link as a link, so one placed under this name fails here, before the chmod
  // below could follow it.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    throw std::runtime_error("Временная папка " + path.toStdString() + " принадлежит не этому пользователю");
  }
  if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    throw fileError("Нет доступа к папке", path, errno);
  }
  return path;
}

bool MailStorage::enabled() const {
  return m_preferences.getBool(PreferenceKeys::offlineStorageEnabled)
      .value_or(PreferenceDefaults::offlineStorageEnabled);
}

qint64 MailStorage::limitBytes() const {
  qint64 limitMb =
      m_preferences.getInt(PreferenceKeys::offlineStorageLimitMb).value_or(PreferenceDefaults::offlineStorageLimitMb);
  // A stored value that is not among the offered ones becomes the default; it is not rounded to
  // the nearest offer.
  if (!OfflineStorageLimitController::offeredLimitsMb().contains(limitMb)) {
    limitMb = PreferenceDefaults::offlineStorageLimitMb;
  }
  return limitMb * 1024 * 1024;
}

void MailStorage::scheduleTrim() {
  // Makes requests still in their delay stale. Three saves in quick succession take generations 1,
  // 2 and 3, and after the delay only the third one trims.
  const quint64 generation = ++m_trimGeneration;
  std::weak_ptr<bool> alive = m_alive;
  runDetached(logDb(), "storage trim", [this, alive, generation]() -> QCoro::Task<> {
    co_await m_clock.sleep(kTrimDelay);
    // `alive` is tested first, because m_trimGeneration must not be read once the object is gone.
    if (alive.expired() || generation != m_trimGeneration) co_return;
    co_await trim();
  });
}

QCoro::Task<> MailStorage::trim() {
  auto running = m_trims.run(0, [this] { return runTrim(); });
  co_await running;
}

QCoro::Task<> MailStorage::runTrim() {
  const QList<BodySize> bodies = co_await m_cache.bodySizes();
  const QString root = co_await m_options.cacheDirectory();
  auto listing = offLoop([root] {
    return listFiles(root + QLatin1Char('/') + kImagesFolder) + listFiles(root + QLatin1Char('/') + kAttachmentsFolder);
  });
  const QList<StoredFile> files = co_await listing;

  // An evictable item: a body (index into `bodies`) or a file (into `files`).
  struct Item {
    qint64 bytes;
    qint64 usedAt;
    bool isBody;
    qsizetype index;
  };
  std::vector<Item> items;
  qint64 total = 0;
  for (qsizetype i = 0; i < bodies.size(); ++i) {
    items.push_back({bodies[i].bytes, bodies[i].usedAt, true, i});
    total += bodies[i].bytes;
  }
  for (qsizetype i = 0; i < files.size(); ++i) {
    items.push_back({files[i].bytes, files[i].usedAt, false, i});
    total += files[i].bytes;
  }
  const qint64 limit = limitBytes();
  if (total <= limit) co_return;

  // Oldest use first. Bodies were added before files and the sort is stable, so at equal times a
  // body goes before a file.
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.usedAt < b.usedAt; });
  // Stopping at 90 % leaves room, so the next small save does not cause another eviction. With a
  // limit of 1'000 and a total of 1'100, items go until the total is 900 or less.
  const qint64 target = limit * 9 / 10;
  QList<MessageRef> evictedBodies;
  QStringList evictedFiles;
  for (const Item &item : items) {
    if (total <= target) break;
    total -= item.bytes;
    if (item.isBody) {
      evictedBodies.append(bodies[item.index].ref);
    } else {
      evictedFiles.append(files[item.index].path);
    }
  }
  auto deleting = offLoop([evictedFiles] {
    for (const QString &path : evictedFiles) ::unlink(QFile::encodeName(path).constData());
  });
  co_await deleting;
  if (!evictedBodies.isEmpty()) co_await m_cache.deleteBodies(evictedBodies);
}

QCoro::Task<StorageUsage> MailStorage::usage() {
  StorageUsage usage;
  for (const BodySize &body : co_await m_cache.bodySizes()) usage.bodies += body.bytes;
  const QString root = co_await m_options.cacheDirectory();
  auto measuring = offLoop([root] {
    const auto sum = [](const QList<StoredFile> &files) {
      qint64 bytes = 0;
      for (const StoredFile &file : files) bytes += file.bytes;
      return bytes;
    };
    // Attachments in the temporary folder are not counted here or in a trim, although clear()
    // removes them.
    return std::pair(sum(listFiles(root + QLatin1Char('/') + kImagesFolder)),
                     sum(listFiles(root + QLatin1Char('/') + kAttachmentsFolder)));
  });
  const auto sizes = co_await measuring;
  usage.images = sizes.first;
  usage.attachments = sizes.second;
  co_return usage;
}

QCoro::Task<> MailStorage::clear() {
  // A trim still waiting out its delay finds its generation outdated and does nothing.
  ++m_trimGeneration;
  co_await m_cache.clearBodies();
  const QString root = co_await m_options.cacheDirectory();
  QStringList folders{root + QLatin1Char('/') + kImagesFolder, root + QLatin1Char('/') + kAttachmentsFolder};
  try {
    folders.append(co_await m_options.temporaryDirectory() + QLatin1Char('/') + kTemporaryAttachmentsFolder);
  } catch (const std::exception &) {
    // No usable temporary directory: nothing of ours can be in it.
  }
  auto removing = offLoop([folders] {
    for (const QString &folder : folders) removeTree(folder);
  });
  co_await removing;
}

QCoro::Task<QString> MailStorage::attachmentsFolder(bool offline) {
  if (offline) co_return co_await m_options.cacheDirectory() + QLatin1Char('/') + kAttachmentsFolder;
  co_return co_await m_options.temporaryDirectory() + QLatin1Char('/') + kTemporaryAttachmentsFolder;
}

QCoro::Task<QString> MailStorage::attachmentFile(MessageRef ref, QString fetchId, QString safeName) {
  const QString folder = co_await attachmentsFolder(enabled());
  // The digest folder keeps equal file names from different messages apart, while the file itself
  // keeps a readable name. safeName goes into the path unchanged, so the caller must pass a single
  // valid file name.
  co_return folder + QLatin1Char('/') + digest(ref.key() + QLatin1Char('|') + fetchId) + QLatin1Char('/') + safeName;
}

QCoro::Task<std::optional<QString>> MailStorage::savedAttachment(MessageRef ref, QString fetchId, QString safeName) {
  if (!enabled()) co_return std::nullopt;
  const QString path = co_await attachmentFile(std::move(ref), std::move(fetchId), std::move(safeName));
  auto sizing = offLoop([path] { return regularFileSize(path); });
  const std::optional<qint64> size = co_await sizing;
  // An empty file counts as not saved, so the caller gets the same answer as for a missing one.
  if (!size || *size == 0) co_return std::nullopt;
  touch(path);
  co_return path;
}

QCoro::Task<> MailStorage::saveAttachment(QString path, QByteArray bytes) {
  auto writing = offLoop([path, bytes = std::move(bytes)] {
    // Both the attachments folder and the message's own folder below it.
    const QString folder = QFileInfo(path).path();
    // `path` has the shape built by attachmentFile, folder/digest/name, so two levels up is the
    // attachments folder.
    makePrivateFolders(QFileInfo(folder).path());
    makePrivateFolders(folder);
    writeAtomically(path, bytes);
  });
  co_await writing;
  // With offline storage off the file went to the temporary folder, which a trim does not measure.
  if (enabled()) scheduleTrim();
}

QCoro::Task<QString> MailStorage::imageFolder() {
  co_return co_await m_options.cacheDirectory() + QLatin1Char('/') + kImagesFolder;
}

QCoro::Task<> MailStorage::saveImages(QString html) {
  if (!enabled()) co_return;
  const QString folder = co_await imageFolder();
  // Finding the images parses the whole mail: off the loop.
  auto finding = offLoop([html = std::move(html)] { return remoteImageUrls(html).mid(0, kMaxImagesPerMessage); });
  const QStringList urls = co_await finding;
  QStringList candidates;
  for (const QString &url : urls) {
    // URLs that another call is already downloading are left to that call; they stay in the set
    // until its whole batch has ended.
    if (!m_imagesUnderWay.contains(url)) candidates.append(url);
  }
  QStringList pending;
  auto checking = offLoop([folder, candidates] {
    QStringList missing;
    for (const QString &url : candidates) {
      if (!QFileInfo::exists(folder + QLatin1Char('/') + digest(url))) missing.append(url);
    }
    return missing;
  });
  pending = co_await checking;
  if (pending.isEmpty()) co_return;

  auto creating = offLoop([folder] { makePrivateFolders(folder); });
  co_await creating;
  for (const QString &url : pending) m_imagesUnderWay.insert(url);
  // The workers share one queue and each takes its next URL when it is free, so a slow image holds
  // up one worker and not the rest. They run on the event loop and take a URL without suspending
  // in between, so the queue needs no lock.
  auto queue = std::make_shared<QStringList>(pending);
  std::weak_ptr<bool> alive = m_alive;
  std::vector<QCoro::Task<>> workers;
  for (int i = 0; i < kImageWorkers; ++i) workers.push_back(imageWorker(queue, folder, alive));
  for (QCoro::Task<> &task : workers) co_await task;
  // The object may have been destroyed during the downloads, and then its members must not be
  // touched.
  if (alive.expired()) co_return;
  for (const QString &url : pending) m_imagesUnderWay.remove(url);
  scheduleTrim();
}

QCoro::Task<> MailStorage::imageWorker(std::shared_ptr<QStringList> queue, QString folder, std::weak_ptr<bool> alive) {
  while (!queue->isEmpty() && !alive.expired()) {
    const QString url = queue->takeLast();
    co_await downloadImage(url, folder);
  }
}

QCoro::Task<> MailStorage::downloadImage(QString url, QString folder) {
  try {
    // Made on the first download and kept for later ones; the local copy below keeps the client
    // alive across the wait.
    if (!m_options.imageClient) m_options.imageClient = std::make_shared<RemoteImageClient>();
    const std::shared_ptr<RemoteImageClient> client = m_options.imageClient;
    const QByteArray bytes = co_await client->get(url);
    // The setting is read again because it may have been switched off during the download. Data
    // not recognised as an image is dropped, so an error page is not stored in its place.
    if (bytes.isEmpty() || !enabled() || !imageType(bytes)) co_return;
    const QString path = folder + QLatin1Char('/') + digest(url);
    auto saving = offLoop([path, bytes] { writeAtomically(path, bytes); });
    co_await saving;
  } catch (const std::exception &) {
    // One image that cannot be had is simply not shown offline.
  }
}

QCoro::Task<QString> MailStorage::withSavedImages(QString html) {
  if (!enabled()) co_return html;
  const QString folder = co_await imageFolder();
  struct Inlined {
    QString html;
    QStringList urls;
  };
  auto inlining = offLoop([folder, html]() -> Inlined {
    const QStringList urls = remoteImageUrls(html);
    QHash<QString, QString> map;
    qint64 budget = kInlineBudget;
    for (const QString &url : urls) {
      const QString path = folder + QLatin1Char('/') + digest(url);
      const std::optional<qint64> size = regularFileSize(path);
      // An image that does not fit is passed over and the search goes on: with a budget of 10 and
      // sizes 6, 5 and 3, the first and third are inlined.
      if (!size || *size > budget) continue;
      const std::optional<QByteArray> bytes = readFile(path);
      // Checked again on the bytes read, since the file may have been replaced after its size was
      // taken.
      if (!bytes || bytes->size() > budget) continue;
      const std::optional<QString> type = imageType(*bytes);
      if (!type) continue;
      map.insert(url,
                 QStringLiteral("data:") + *type + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64()));
      // The budget counts raw bytes; base64 makes the text a third longer, so 300 bytes add 400
      // characters to the mail.
      budget -= bytes->size();
    }
    if (map.isEmpty()) return {html, {}};
    return {replaceImageUrls(html, map), map.keys()};
  });
  Inlined inlined = co_await inlining;
  // Only images that were put into the mail count as used; those passed over keep their age for
  // the next trim.
  for (const QString &url : inlined.urls) touch(folder + QLatin1Char('/') + digest(url));
  co_return std::move(inlined.html);
}

void MailStorage::touch(QString path) {
  // The clock is read here on the event loop and only the number goes to the worker. The future is
  // dropped because no caller depends on the new time being written.
  const qint64 now = m_clock.nowMs();
  static_cast<void>(QtConcurrent::run([path, now] { setModified(path, now); }));
}

} // namespace olvik
