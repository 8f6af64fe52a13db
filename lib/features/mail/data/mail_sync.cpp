#include "features/mail/data/mail_sync.h"

#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"
#include "core/storage/mail_cache.h"
#include "features/mail/data/classification_service.h"
#include "features/mail/data/imap_pool.h"
#include "features/mail/data/mail_gateway.h"
#include "features/mail/data/sync_status_controller.h"
#include "imap/imap_error.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QPromise>

#include <algorithm>
#include <vector>

namespace olvik {

namespace {

bool isSynchronised(MailboxRole role) {
  return role == MailboxRole::inbox || role == MailboxRole::junk || role == MailboxRole::sent;
}

int windowFor(MailboxRole role) {
  if (role == MailboxRole::inbox) return MailSync::kInboxWindow;
  if (role == MailboxRole::sent) return MailSync::kSentWindow;
  return MailSync::kJunkWindow;
}

// The IMAP refusals the Sent import may ignore: the server answered NO or BAD
// (a Sent folder it will not show). A broken connection is not one of them; it
// must reach the pool, which reconnects and runs the account again.
bool isRefusal(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ImapCommandError &) {
    return !isConnectionProblem(error);
  } catch (...) {
    return false;
  }
}

// What to store as the next expected UID: the server's UIDNEXT, raised to the
// lowest UID this folder has not shown yet, so a server that reports a stale
// UIDNEXT cannot make a message look new twice, and one that reports none (RFC
// 3501 lets it) still has its folder synchronised incrementally.
qint64 nextUid(std::optional<qint64> serverNext, qint64 unseen) { return std::max(serverNext.value_or(0), unseen); }

qint64 pastHighest(const QList<qint64> &uids) {
  return uids.isEmpty() ? 1 : *std::max_element(uids.cbegin(), uids.cend()) + 1;
}

QString folderKey(const QString &accountId, const QString &path) { return accountId + u'\n' + path; }

QList<qint64> sortedAscending(QList<qint64> uids) {
  std::sort(uids.begin(), uids.end());
  return uids;
}

QList<qint64> highest(const QList<qint64> &ascending, int count) {
  return ascending.size() > count ? ascending.mid(ascending.size() - count) : ascending;
}

} // namespace

MailSync::MailSync(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

MailSync::~MailSync() { close(); }

QCoro::Task<> MailSync::syncAll() {
  std::vector<QCoro::Task<>> running;
  for (const EmailAccount &account : m_services.accounts()) running.push_back(syncAccount(account));
  for (auto &task : running) co_await task;
}

QCoro::Task<> MailSync::syncAccount(EmailAccount account) {
  const QString id = account.id;
  auto task = m_inFlight.run(id, [this, account]() { return syncAccountNow(account); });
  co_await task;
}

QCoro::Task<> MailSync::refreshAll() {
  struct Race {
    QPromise<void> done;
    bool finished = false;
  };
  auto race = std::make_shared<Race>();
  race->done.start();
  // The user asked: the answer must be the server's now, not that of a
  // connection it kept serving after it stopped taking new ones.
  for (const EmailAccount &account : m_services.accounts()) m_services.gateway->renewConnection(account.id);
  const auto finish = [race]() {
    if (race->finished) return;
    race->finished = true;
    race->done.finish();
  };
  runDetached(logSync(), "refresh of all accounts", [this, finish]() -> QCoro::Task<> {
    auto all = syncAll();
    co_await all;
    finish();
  });
  runDetached(logSync(), "refresh time limit", [clock = m_services.clock, finish]() -> QCoro::Task<> {
    auto sleep = clock->sleep(kRefreshLimit);
    co_await sleep;
    finish();
  });
  const QFuture<void> done = race->done.future();
  co_await done;
}

QCoro::Task<> MailSync::syncFolder(EmailAccount account, MailFolder folder) {
  auto task = m_services.gateway->run(account, [this, account, folder](MailRemote &remote) {
    return syncMailbox(account, &remote, folder, kFolderWindow);
  });
  co_await task;
}

QCoro::Task<bool> MailSync::loadOlder(EmailAccount account, MailFolder folder) {
  auto task = m_services.gateway->use(
      account, [this, account, folder](MailRemote &remote) { return loadOlderOn(account, &remote, folder); });
  co_return co_await task;
}

QCoro::Task<QList<ServerSearchOutcome>> MailSync::searchServer(QString query) {
  const QString trimmed = query.trimmed();
  QList<ServerSearchOutcome> outcomes;
  if (trimmed.isEmpty()) co_return outcomes;
  std::vector<QCoro::Task<>> running;
  for (const EmailAccount &account : m_services.accounts()) {
    outcomes.append({account.id});
    running.push_back(m_services.gateway->run(
        account, [this, account, trimmed](MailRemote &remote) { return searchAccount(account, &remote, trimmed); }));
  }
  for (size_t i = 0; i < running.size(); ++i) {
    try {
      co_await running[i];
    } catch (...) {
      // One account's failure does not touch the others' hits; the caller decides what to say.
      outcomes[qsizetype(i)].error = failureText(std::current_exception());
    }
  }
  co_return outcomes;
}

QCoro::Task<> MailSync::syncAccountNow(EmailAccount account) {
  m_services.status->started(account.id);
  qCDebug(logSync).noquote() << QStringLiteral("account %1: sync started").arg(account.id);
  QElapsedTimer elapsed;
  elapsed.start();
  std::exception_ptr failure;
  try {
    auto task =
        m_services.gateway->run(account, [this, account](MailRemote &remote) { return accountStep(account, &remote); });
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    qCInfo(logSync).noquote() << QStringLiteral("account %1: sync failed after %2 ms: %3")
                                     .arg(account.id, QString::number(elapsed.elapsed()), failureText(failure));
  } else {
    qCInfo(logSync).noquote()
        << QStringLiteral("account %1: sync finished in %2 ms").arg(account.id, QString::number(elapsed.elapsed()));
  }
  m_services.status->finished(account.id, failure);
}

QCoro::Task<> MailSync::accountStep(EmailAccount account, MailRemote *remote) {
  auto listing = refreshFolders(account, remote);
  const QList<MailFolder> folders = co_await listing;
  auto importing = importSentContactsOnce(account, remote, folders);
  co_await importing;

  QList<MailFolder> taken;
  for (const MailFolder &folder : folders)
    if (isSynchronised(folder.role)) taken.append(folder);

  auto checking = hasStalePreviews(account, taken);
  const bool stale = co_await checking;
  for (const MailFolder &folder : taken) {
    auto syncing = syncMailbox(account, remote, folder, windowFor(folder.role));
    co_await syncing;
  }
  if (stale) {
    auto refreshing = refreshPreviews(account, remote, taken);
    co_await refreshing;
  }
}

QCoro::Task<QList<MailFolder>> MailSync::refreshFolders(EmailAccount account, MailRemote *remote) {
  auto listing = remote->folders();
  const QList<RemoteFolder> remoteFolders = co_await listing;
  QList<MailFolder> folders;
  folders.reserve(remoteFolders.size());
  for (const RemoteFolder &folder : remoteFolders)
    folders.append(MailFolder{account.id, folder.path, folder.name, folder.role, 0});
  auto saving = m_services.cache->saveMailboxes(account.id, folders);
  co_await saving;
  co_return folders;
}

QCoro::Task<> MailSync::importSentContactsOnce(EmailAccount account, MailRemote *remote, QList<MailFolder> folders) {
  const QString key = PreferenceKeys::contactsImported(account.id);
  if (m_services.preferences->getBool(key).value_or(false)) co_return;

  const auto sent = std::find_if(folders.cbegin(), folders.cend(),
                                 [](const MailFolder &folder) { return folder.role == MailboxRole::sent; });
  if (sent != folders.cend()) {
    std::exception_ptr failure;
    try {
      auto reading = remote->recentRecipients(sent->path, kRecentRecipients);
      const QList<SentEnvelope> envelopes = co_await reading;
      // One transaction: an import cut short records nothing, so trying it
      // again later counts no recipient twice.
      if (!envelopes.isEmpty()) {
        auto recording = m_services.cache->recordSentTo(envelopes);
        co_await recording;
        m_services.classification->resetKnownCorrespondents();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && !isRefusal(failure)) std::rethrow_exception(failure);
  }
  auto marking = m_services.preferences->setBool(key, true);
  co_await marking;
}

QCoro::Task<bool> MailSync::hasStalePreviews(EmailAccount account, QList<MailFolder> folders) {
  const QString key = PreferenceKeys::previewVersion(account.id);
  if (m_services.preferences->getInt(key).value_or(1) >= kPreviewVersion) co_return false;
  for (const MailFolder &folder : folders) {
    auto reading = m_services.cache->mailboxState(account.id, folder.path);
    const std::optional<MailboxState> state = co_await reading;
    if (state && state->uidNext) co_return true;
  }
  // Nothing was stored in the old format: this account's summaries come in the current one.
  auto marking = m_services.preferences->setInt(key, kPreviewVersion);
  co_await marking;
  co_return false;
}

QCoro::Task<> MailSync::refreshPreviews(EmailAccount account, MailRemote *remote, QList<MailFolder> folders) {
  for (const MailFolder &folder : folders) {
    auto reading = m_services.cache->mailboxState(account.id, folder.path);
    const std::optional<MailboxState> state = co_await reading;
    if (!state || !state->uidValidity) continue;
    auto listing = m_services.cache->uids(account.id, folder.path);
    const QSet<qint64> cached = co_await listing;
    const QList<qint64> uids = highest(sortedAscending(QList<qint64>(cached.cbegin(), cached.cend())), kPreviewRefresh);
    auto storing = store(account, remote, folder, *state->uidValidity, uids);
    co_await storing;
  }
  auto marking = m_services.preferences->setInt(PreferenceKeys::previewVersion(account.id), kPreviewVersion);
  co_await marking;
}

QCoro::Task<> MailSync::syncMailbox(EmailAccount account, MailRemote *remote, MailFolder folder, int window) {
  auto asking = remote->status(folder.path);
  const FolderStatus status = co_await asking;
  auto reading = m_services.cache->mailboxState(account.id, folder.path);
  const std::optional<MailboxState> state = co_await reading;
  const QString key = folderKey(account.id, folder.path);

  const bool sameUidValidity = state && state->uidValidity == status.uidValidity;
  std::optional<qint64> storedNext = sameUidValidity ? state->uidNext : std::nullopt;
  if (sameUidValidity && !storedNext) {
    // Filled before without a UIDNEXT kept: the cached UIDs are still valid, so
    // the highest of them marks where new mail begins.
    auto listing = m_services.cache->uids(account.id, folder.path);
    const QSet<qint64> cached = co_await listing;
    if (!cached.isEmpty()) storedNext = *std::max_element(cached.cbegin(), cached.cend()) + 1;
  }

  if (storedNext) {
    std::optional<qint64> oldest = state->oldestUid;
    qint64 unseen = *storedNext;
    if (!status.uidNext || *storedNext < *status.uidNext) {
      auto listing = remote->uidsSince(folder.path, *storedNext);
      const QList<qint64> fresh = co_await listing;
      auto storing = store(account, remote, folder, status.uidValidity, fresh, folder.role == MailboxRole::inbox);
      const std::optional<qint64> written = co_await storing;
      if (written) unseen = std::max(unseen, *written + 1);
      if (!oldest && !fresh.isEmpty()) oldest = *std::min_element(fresh.cbegin(), fresh.cend());
    }
    if (oldest) {
      auto reconciling = reconcile(account, remote, folder, *oldest);
      co_await reconciling;
    }
    auto saving =
        m_services.cache->saveMailboxState(account.id, folder.path, folder.name, folder.role, status.uidValidity,
                                           nextUid(status.uidNext, unseen), oldest, status.exists);
    co_await saving;
    m_announced.remove(key);
    co_return;
  }

  // First fill or a new UIDVALIDITY: start the folder afresh. Saved bodies of
  // messages still on the server stay, found again by their Message-ID.
  if (state) {
    auto clearing = m_services.cache->clearMailboxSettingBodiesAside(account.id, folder.path);
    const QHash<QString, qint64> aside = co_await clearing;
    QHash<QString, qint64> &kept = m_bodiesAside[key];
    for (auto it = aside.cbegin(); it != aside.cend(); ++it) kept.insert(it.key(), it.value());
  }
  auto listing = remote->latestUids(folder.path, window);
  const QList<qint64> uids = co_await listing;
  auto storing = store(account, remote, folder, status.uidValidity, uids);
  co_await storing;
  if (m_bodiesAside.contains(key)) {
    auto adopting = m_services.cache->adoptBodies(account.id, folder.path, m_bodiesAside.value(key));
    co_await adopting;
    m_bodiesAside.remove(key);
  }
  const std::optional<qint64> oldest =
      uids.isEmpty() ? std::nullopt : std::optional<qint64>(*std::min_element(uids.cbegin(), uids.cend()));
  auto saving =
      m_services.cache->saveMailboxState(account.id, folder.path, folder.name, folder.role, status.uidValidity,
                                         nextUid(status.uidNext, pastHighest(uids)), oldest, status.exists);
  co_await saving;
  m_announced.remove(key);
}

QCoro::Task<std::optional<qint64>> MailSync::store(EmailAccount account, MailRemote *remote, MailFolder folder,
                                                   qint64 uidValidity, QList<qint64> uids, bool announce,
                                                   std::function<void()> afterLastFetch) {
  std::optional<qint64> written;
  if (uids.isEmpty()) co_return written;
  std::sort(uids.begin(), uids.end(), std::greater<>());
  const QSet<QString> own{account.email.trimmed().toLower()};
  const bool inJunk = folder.role == MailboxRole::junk;
  // The chunks overlap: while one is classified and written on the database
  // thread, the next one is already being fetched. Whatever was started is
  // always awaited, even when a later step fails, so nothing of this run
  // touches the connection or the cache once it has ended.
  std::optional<QCoro::Task<QList<MailSummary>>> fetching;
  std::optional<QCoro::Task<>> writing;
  QList<ClassifiedSummary> writingRecords;
  const auto finishWrite = [this, &writing, &writingRecords, account, folder, announce,
                            uidValidity]() -> QCoro::Task<> {
    if (!writing) co_return;
    QCoro::Task<> task = std::move(*writing);
    writing.reset();
    co_await task;
    if (!announce || m_closed) co_return;
    const QList<ClassifiedSummary> fresh =
        firstAnnouncement(folderKey(account.id, folder.path), uidValidity, writingRecords);
    if (!fresh.isEmpty()) Q_EMIT newMail(NewMail{account, folder, fresh});
  };
  // Flags fetched with the summaries yield to the user's changes made meanwhile.
  const LocalFlagChanges::Reading flagsRead = m_localFlags.startReading();
  std::exception_ptr failure;
  try {
    fetching = remote->summaries(folder.path, uids.mid(0, kChunk));
    for (qsizetype start = 0; start < uids.size(); start += kChunk) {
      QCoro::Task<QList<MailSummary>> current = std::move(*fetching);
      fetching.reset();
      const QList<MailSummary> summaries = co_await current;
      if (start + kChunk < uids.size()) {
        fetching = remote->summaries(folder.path, uids.mid(start + kChunk, kChunk));
      } else if (afterLastFetch) {
        afterLastFetch();
      }
      auto classifying = m_services.classification->classifyAll(summaries, inJunk, own);
      const QList<Classification> classifications = co_await classifying;
      QList<ClassifiedSummary> records;
      records.reserve(summaries.size());
      for (qsizetype i = 0; i < summaries.size(); ++i) records.append({classifications[i], summaries[i]});
      auto previous = finishWrite();
      co_await previous;
      for (ClassifiedSummary &record : records) {
        written = std::max(written.value_or(record.summary.uid), record.summary.uid);
        MailSummary &summary = record.summary;
        const FlagState flags = flagsRead.apply(MessageRef{account.id, folder.path, summary.uid},
                                                FlagState{summary.seen, summary.flagged, summary.answered});
        summary.seen = flags.seen;
        summary.flagged = flags.flagged;
        summary.answered = flags.answered;
        if (summary.cut)
          qCWarning(logSync, "message %lld of %s outgrew the summary budget; stored with its fields cut", summary.uid,
                    qPrintable(folder.path));
      }
      writing = m_services.cache->upsertMessages(account.id, folder.path, folder.role, uidValidity, records);
      writingRecords = std::move(records);
    }
    auto last = finishWrite();
    co_await last;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A chunk already handed to the database still lands (it is whole and
    // idempotent), and a fetch already sent still ends, before the failure
    // reaches the gateway and a rerun can start.
    if (fetching) {
      try {
        QCoro::Task<QList<MailSummary>> pending = std::move(*fetching);
        fetching.reset();
        co_await pending;
      } catch (...) {
      }
    }
    try {
      auto pending = finishWrite();
      co_await pending;
    } catch (...) {
    }
    std::rethrow_exception(failure);
  }
  co_return written;
}

QCoro::Task<> MailSync::reconcile(EmailAccount account, MailRemote *remote, MailFolder folder, qint64 fromUid) {
  const LocalFlagChanges::Reading flagsRead = m_localFlags.startReading();
  auto asking = remote->flags(folder.path, fromUid);
  const QMap<qint64, FlagState> server = co_await asking;
  auto listing = m_services.cache->uids(account.id, folder.path, fromUid);
  const QSet<qint64> cached = co_await listing;

  QList<qint64> gone;
  QMap<qint64, FlagState> kept;
  for (const qint64 uid : cached) {
    if (const auto it = server.constFind(uid); it != server.cend()) {
      kept.insert(uid, *it);
    } else {
      gone.append(uid);
    }
  }
  auto deleting = m_services.cache->deleteMessages(account.id, folder.path, sortedAscending(gone));
  co_await deleting;
  // Laid over again just before the write is queued: a change made while the
  // deletion ran is written to the cache before this write, which must keep it.
  for (auto it = kept.begin(); it != kept.end(); ++it)
    *it = flagsRead.apply(MessageRef{account.id, folder.path, it.key()}, *it);
  auto updating = m_services.cache->updateFlags(account.id, folder.path, kept);
  co_await updating;
}

QList<ClassifiedSummary> MailSync::firstAnnouncement(const QString &key, qint64 uidValidity,
                                                     const QList<ClassifiedSummary> &records) {
  Announced &announced = m_announced[key];
  if (announced.uidValidity != uidValidity) announced = Announced{uidValidity, {}};
  QList<ClassifiedSummary> fresh;
  for (const ClassifiedSummary &record : records) {
    if (announced.uids.contains(record.summary.uid)) continue;
    announced.uids.insert(record.summary.uid);
    fresh.append(record);
  }
  return fresh;
}

QCoro::Task<bool> MailSync::loadOlderOn(EmailAccount account, MailRemote *remote, MailFolder folder) {
  const QString key = account.id + u'\n' + folder.path;
  std::optional<OlderUids> listed;
  if (const auto it = m_olderUids.constFind(key); it != m_olderUids.cend()) listed = *it;
  m_olderUids.remove(key);
  const auto describes = [&listed](const FolderStatus &status) {
    return listed && status.uidNext && listed->uidValidity == status.uidValidity &&
           listed->uidNext == *status.uidNext && listed->exists == status.exists;
  };

  // Paging on in a folder that has stayed open and unchanged since the last
  // page: its UIDVALIDITY still holds, so the page is fetched at once and the
  // status is refreshed after its last fetch, while the page is classified
  // and written. Otherwise the status comes first, with the stored state read
  // while the server answers.
  const std::optional<FolderStatus> held = remote->heldStatus(folder.path);
  const bool pagingOn = held && describes(*held);
  FolderStatus status;
  std::optional<MailboxState> state;
  auto reading = m_services.cache->mailboxState(account.id, folder.path);
  if (pagingOn) {
    status = *held;
    state = co_await reading;
  } else {
    auto asking = remote->status(folder.path);
    std::exception_ptr failure;
    try {
      status = co_await asking;
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      state = co_await reading;
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
  }
  if (!state || !state->oldestUid || *state->oldestUid <= 1) co_return false;
  // Older UIDs of a new UIDVALIDITY say nothing about the stored oldest UID;
  // the next synchronisation refills the folder instead.
  if (state->uidValidity && *state->uidValidity != status.uidValidity) co_return false;

  const qint64 before = *state->oldestUid;
  QList<qint64> older;
  if (describes(status) && before <= listed->below) {
    const auto end = std::lower_bound(listed->ascending.cbegin(), listed->ascending.cend(), before);
    older = QList<qint64>(listed->ascending.cbegin(), end);
  } else {
    auto listing = remote->uidsBefore(folder.path, before);
    const QList<qint64> found = co_await listing;
    older = sortedAscending(found);
  }
  if (older.isEmpty()) co_return false;
  const QList<qint64> page = highest(older, kOlderPage);
  const bool more = older.size() > kOlderPage;
  const qint64 uidValidity = status.uidValidity;

  // Paging on, the refresh is sent by store as soon as the page's last fetch is in.
  std::optional<QCoro::Task<FolderStatus>> refreshing;
  std::function<void()> refresh;
  if (pagingOn) refresh = [&refreshing, remote, folder] { refreshing = remote->status(folder.path); };
  std::exception_ptr failure;
  try {
    auto storing = store(account, remote, folder, uidValidity, page, false, refresh);
    co_await storing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (refreshing) {
    // A refresh already sent always ends before this step does.
    QCoro::Task<FolderStatus> pending = std::move(*refreshing);
    refreshing.reset();
    try {
      status = co_await pending;
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  // The rows just written belong to the UIDVALIDITY the folder was open with;
  // a folder replaced since is refilled by the next synchronisation.
  if (status.uidValidity != uidValidity) co_return false;

  // The listing is kept for the next page only while the folder is as it was
  // listed; a change during the page makes the next page search again.
  if (status.uidNext && (!pagingOn || status == *held)) {
    older.resize(older.size() - page.size());
    m_olderUids.insert(key, OlderUids{status.uidValidity, *status.uidNext, status.exists, page.first(), older});
  }
  // The stored UIDNEXT stays, so the next synchronisation still fetches what arrived meanwhile.
  auto saving = m_services.cache->saveMailboxState(account.id, folder.path, folder.name, folder.role,
                                                   status.uidValidity, state->uidNext, page.first(), status.exists);
  co_await saving;
  co_return more;
}

QCoro::Task<> MailSync::searchAccount(EmailAccount account, MailRemote *remote, QString query) {
  auto listing = refreshFolders(account, remote);
  const QList<MailFolder> folders = co_await listing;
  const auto inbox = std::find_if(folders.cbegin(), folders.cend(),
                                  [](const MailFolder &folder) { return folder.role == MailboxRole::inbox; });
  if (inbox == folders.cend()) co_return;
  auto asking = remote->status(inbox->path);
  const FolderStatus status = co_await asking;
  auto searching = remote->searchText(inbox->path, query);
  const QList<qint64> hits = co_await searching;
  if (hits.isEmpty()) co_return;
  auto storing = store(account, remote, *inbox, status.uidValidity, highest(sortedAscending(hits), kSearchHits));
  co_await storing;
}

} // namespace olvik
