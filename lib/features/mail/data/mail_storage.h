#pragma once

#include "shared/domain/message_ref.h"
#include "shared/domain/storage_usage.h"
#include "util/clock.h"
#include "util/single_flight.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class MailCache;
class PreferencesStore;
class RemoteImageClient;

// How MailStorage finds its directories, its clock and its image client.
struct MailStorageOptions {
  using DirectoryFunction = std::function<QCoro::Task<QString>()>;

  // The application's cache directory; default the platform's.
  DirectoryFunction cacheDirectory;
  // The temporary directory; default a folder of the platform's temporary
  // directory private to this user (mode 0700).
  DirectoryFunction temporaryDirectory;
  Clock *clock = nullptr;
  std::shared_ptr<RemoteImageClient> imageClient;
};

// The offline storage of the application: bodies cached in the database,
// images of HTML mail saved under "mail_images" and attachments under
// "mail_attachments" of the cache directory (attachments downloaded while
// offline storage is off go to "attachments" of a temporary directory private
// to the user). It measures them, keeps them under the user's limit by
// evicting the least recently used 5 s after the last save, and clears them.
// The switch and the limit are read from the preferences at each operation.
// Files are written through a temporary "<name>.<random>.part" beside them,
// created exclusively without following links, then renamed; file-system work runs off the event loop. Lives as long
// as the service container; event-loop thread.
class MailStorage {
public:
  using Options = MailStorageOptions;

  static constexpr std::chrono::milliseconds kTrimDelay{5000};
  static constexpr int kMaxImagesPerMessage = 80;
  static constexpr int kImageWorkers = 4;
  static constexpr qint64 kInlineBudget = 24 * 1024 * 1024;

  MailStorage(MailCache &cache, PreferencesStore &preferences, Options options = {});
  ~MailStorage();

  bool enabled() const;
  bool savesFiles() const { return enabled(); }
  qint64 limitBytes() const;

  // (Re)starts the 5-second wait before a trim; returns at once.
  void scheduleTrim();
  // Evicts the least recently used items down to 90 % of the limit when the
  // total is over it. Concurrent callers share one run.
  QCoro::Task<> trim();
  QCoro::Task<StorageUsage> usage();
  // Deletes every stored body and every file of offline storage.
  QCoro::Task<> clear();

  // Where an attachment belongs (the file need not exist).
  QCoro::Task<QString> attachmentFile(MessageRef ref, QString fetchId, QString safeName);
  // The saved, non-empty attachment file while offline storage is on; its
  // last-used time is renewed.
  QCoro::Task<std::optional<QString>> savedAttachment(MessageRef ref, QString fetchId, QString safeName);
  QCoro::Task<> saveAttachment(QString path, QByteArray bytes);

  // Saves the message's remote images for offline reading (at most 80, 4 at a
  // time, each at most 5 MiB); one image's failure touches no other.
  QCoro::Task<> saveImages(QString html);
  // The HTML with saved images inlined as data: URIs, at most 24 MiB of them.
  QCoro::Task<QString> withSavedImages(QString html);

  // The default temporary directory: "olvik-<uid>" in the system's temporary
  // directory, created with mode 0700; throws when it exists but is not a
  // private directory of this user.
  static QString privateTemporaryDirectory();

private:
  QCoro::Task<> runTrim();
  QCoro::Task<QString> imageFolder();
  QCoro::Task<QString> attachmentsFolder(bool offline);
  QCoro::Task<> imageWorker(std::shared_ptr<QStringList> queue, QString folder, std::weak_ptr<bool> alive);
  QCoro::Task<> downloadImage(QString url, QString folder);
  void touch(QString path);

  MailCache &m_cache;
  PreferencesStore &m_preferences;
  Options m_options;
  Clock &m_clock;
  quint64 m_trimGeneration = 0;
  SingleFlight<int, void> m_trims;
  QSet<QString> m_imagesUnderWay;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
