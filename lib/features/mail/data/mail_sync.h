#pragma once

#include "core/storage/mail_cache.h"
#include "features/accounts/domain/email_account.h"
#include "features/mail/data/local_flag_changes.h"
#include "features/mail/data/mail_refresh.h"
#include "features/mail/data/server_search.h"
#include "features/mail/domain/new_mail.h"
#include "shared/domain/mail_folder.h"
#include "util/clock.h"
#include "util/single_flight.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace olvik {

class ClassificationService;
class MailGateway;
class MailRemote;
class PreferencesStore;
class SyncStatusController;

// Brings the local cache in step with the servers. For each account it
// refreshes the folder list, synchronises Inbox, Sent and Junk by UID (new
// messages are fetched as summaries in chunks of 25, classified and written one
// transaction per chunk; flags and deletions of cached messages are reconciled),
// imports the Sent folder's recipients once and re-fetches previews stored in
// an older format once. It also synchronises single folders, pages older
// messages and stores the hits of a server search. New Inbox mail that an
// incremental run finds is published on newMail after its rows are committed.
// All remote work goes through the gateway, one operation per call (a whole
// account is one operation). syncAll, syncAccount, refreshAll and searchServer
// never fail (an account's failure goes to its status); syncFolder and
// loadOlder pass errors on. Event-loop thread; lives as long as the service
// container, whose disposal closes the new-mail stream.
class MailSync : public QObject, public ServerSearch, public MailRefresh {
  Q_OBJECT

public:
  static constexpr int kInboxWindow = 100;
  static constexpr int kSentWindow = 50;
  static constexpr int kJunkWindow = 30;
  static constexpr int kFolderWindow = 50;
  static constexpr int kChunk = 25;
  static constexpr int kOlderPage = 50;
  static constexpr int kSearchHits = 30;
  static constexpr int kPreviewRefresh = 200;
  static constexpr int kRecentRecipients = 200;
  static constexpr qint64 kPreviewVersion = 3;
  static constexpr std::chrono::milliseconds kRefreshLimit{20'000};

  struct Services {
    std::function<QList<EmailAccount>()> accounts;
    MailCache *cache = nullptr;
    MailGateway *gateway = nullptr;
    ClassificationService *classification = nullptr;
    PreferencesStore *preferences = nullptr;
    SyncStatusController *status = nullptr;
    Clock *clock = &Clock::system();
  };

  explicit MailSync(Services services, QObject *parent = nullptr);
  ~MailSync() override;

  // Every account in parallel; completes when all are done.
  QCoro::Task<> syncAll();
  // One account, or the synchronisation of it already running.
  QCoro::Task<> syncAccount(EmailAccount account);
  // What the user asks for: syncAll over connections made anew, waited for at
  // most 20 s; the synchronisations go on after that.
  QCoro::Task<> refreshAll() override;
  // One folder with a window of 50; not collapsed, no folder refresh, no status.
  QCoro::Task<> syncFolder(EmailAccount account, MailFolder folder);
  // The next 50 older messages; true while still older ones remain on the server.
  QCoro::Task<bool> loadOlder(EmailAccount account, MailFolder folder);
  // Searches every account's Inbox on the server and stores the 30 highest hits;
  // gives each account's outcome in account order (none for a blank query).
  QCoro::Task<QList<ServerSearchOutcome>> searchServer(QString query) override;

  // The flag changes of message actions still on their way to the server;
  // what the synchronisation reads from the server does not undo them.
  LocalFlagChanges &localFlagChanges() { return m_localFlags; }

  // Ends the new-mail stream: nothing is published after it.
  void close() { m_closed = true; }
  bool isClosed() const { return m_closed; }

Q_SIGNALS:
  void newMail(const olvik::NewMail &mail);

private:
  QCoro::Task<> syncAccountNow(EmailAccount account);
  QCoro::Task<> accountStep(EmailAccount account, MailRemote *remote);
  QCoro::Task<QList<MailFolder>> refreshFolders(EmailAccount account, MailRemote *remote);
  QCoro::Task<> importSentContactsOnce(EmailAccount account, MailRemote *remote, QList<MailFolder> folders);
  QCoro::Task<bool> hasStalePreviews(EmailAccount account, QList<MailFolder> folders);
  QCoro::Task<> refreshPreviews(EmailAccount account, MailRemote *remote, QList<MailFolder> folders);
  QCoro::Task<> syncMailbox(EmailAccount account, MailRemote *remote, MailFolder folder, int window);
  // Fetches, classifies and writes the UIDs newest first in chunks; returns the
  // highest UID written. afterLastFetch, when given, runs once the last chunk's
  // summaries are in, before that chunk is classified and written.
  QCoro::Task<std::optional<qint64>> store(EmailAccount account, MailRemote *remote, MailFolder folder,
                                           qint64 uidValidity, QList<qint64> uids, bool announce = false,
                                           std::function<void()> afterLastFetch = {});
  QCoro::Task<> reconcile(EmailAccount account, MailRemote *remote, MailFolder folder, qint64 fromUid);
  QCoro::Task<bool> loadOlderOn(EmailAccount account, MailRemote *remote, MailFolder folder);
  QCoro::Task<> searchAccount(EmailAccount account, MailRemote *remote, QString query);
  // The records of a chunk not announced before, now counted as announced.
  QList<ClassifiedSummary> firstAnnouncement(const QString &key, qint64 uidValidity,
                                             const QList<ClassifiedSummary> &records);

  // The UIDs a search of older messages found in one folder, kept so that
  // paging through a large folder searches once instead of once per page. They
  // stay true while the server reports the same UIDVALIDITY, UIDNEXT and
  // message count: no UID can appear below UIDNEXT, and no message can vanish
  // without the count falling or, when one arrived meanwhile, UIDNEXT rising.
  struct OlderUids {
    qint64 uidValidity = 0;
    qint64 uidNext = 0;
    qint64 exists = 0;
    qint64 below = 0;        // every server UID below this one is listed
    QList<qint64> ascending; // as the search found them, lowest first
  };

  // The UIDs announced above a folder's stored UIDNEXT: a run cut short
  // before it saved the new UIDNEXT fetches them again, and its rerun must
  // not announce them twice. Dropped once the new UIDNEXT is saved.
  struct Announced {
    qint64 uidValidity = 0;
    QSet<qint64> uids;
  };

  Services m_services;
  SingleFlight<QString, void> m_inFlight;
  QHash<QString, OlderUids> m_olderUids; // by account id and folder path
  QHash<QString, Announced> m_announced; // by account id and folder path
  // Saved bodies set aside by a refill cut short before it placed them again,
  // by account id and folder path, then Message-ID.
  QHash<QString, QHash<QString, qint64>> m_bodiesAside;
  LocalFlagChanges m_localFlags;
  bool m_closed = false;
};

} // namespace olvik
