#pragma once

#include "imap/imap_client.h"
#include "remote/mail_remote.h"

#include <optional>

namespace olvik {

// MailRemote over one logged-in IMAP connection. Reuses the selected folder
// between operations (a run of operations on one folder costs one SELECT, and
// the status of a folder still selected costs a NOOP while nothing arrived in
// it or left it), lists the folders once, loads small bodies whole and large
// ones part by part. A UIDNEXT that SELECT leaves out is asked for by STATUS;
// after an APPEND to the selected folder the next read of it selects anew.
// A UID 0 in an answer is refused as a protocol error.
//
// Created by the IMAP pool with a client it owns and logs out; the client must
// outlive the remote. One operation at a time, on the client's (event-loop)
// thread. IMAP failures reach the caller unchanged.
class ImapMailRemote final : public MailRemote {
public:
  // Bodies up to this size are fetched in one piece.
  static constexpr qint64 kWholeBodyLimit = 204800;
  // Inline images are embedded up to this decoded size (whole messages) …
  static constexpr qint64 kInlineImageLimit = 1048576;
  // … or this transferred (base64) size (part-by-part loading).
  static constexpr quint64 kInlineImageEncodedLimit = 1398101;

  ImapMailRemote(ImapClient *client, bool gmailExtensions);
  ~ImapMailRemote() override;
  ImapMailRemote(const ImapMailRemote &) = delete;
  ImapMailRemote &operator=(const ImapMailRemote &) = delete;

  QCoro::Task<QList<RemoteFolder>> folders() override;
  QCoro::Task<FolderStatus> status(QString path) override;
  std::optional<FolderStatus> heldStatus(const QString &path) const override;
  QCoro::Task<> setFlag(QString path, QList<qint64> uids, MailFlag flag, bool value) override;
  QCoro::Task<QList<qint64>> uidsSince(QString path, qint64 firstUid) override;
  QCoro::Task<QList<qint64>> latestUids(QString path, int count) override;
  QCoro::Task<QList<SentEnvelope>> recentRecipients(QString path, int count) override;
  QCoro::Task<bool> containsMessageId(QString path, QString messageId) override;
  QCoro::Task<> append(QString path, QByteArray rawMessage) override;
  QCoro::Task<QByteArray> attachment(QString path, qint64 uid, QString fetchId) override;
  QCoro::Task<MailBody> body(QString path, qint64 uid, qint64 knownSize) override;
  QCoro::Task<> deleteForever(QString path, QList<qint64> uids) override;
  QCoro::Task<> move(QString path, QList<qint64> uids, QString targetPath) override;
  QCoro::Task<QMap<qint64, FlagState>> flags(QString path, qint64 firstUid) override;
  QCoro::Task<QList<MailSummary>> summaries(QString path, QList<qint64> uids) override;
  QCoro::Task<QList<qint64>> searchText(QString path, QString query) override;
  QCoro::Task<QList<qint64>> uidsBefore(QString path, qint64 uid) override;

private:
  // Selects the path unless it is selected already (always with refresh).
  QCoro::Task<> select(QString path, bool refresh = false);
  // The UID as a server sent it; 0 drops the connection and raises ImapProtocolError.
  qint64 checkedUid(quint32 uid) const;
  QList<qint64> checkedUids(const QList<quint32> &uids) const;
  // Fills in UIDNEXT by STATUS when the SELECT of the path gave none.
  QCoro::Task<> askUidNext(QString path);
  // The message count of the selected folder, kept current by EXISTS/EXPUNGE.
  qint64 selectedCount() const;
  FolderStatus selectedStatus() const;
  // \Deleted on the set, then UID EXPUNGE with UIDPLUS, else EXPUNGE.
  QCoro::Task<> expungeSet(QString uidSet);
  // The whole message, its answer held to answerBudget literal bytes.
  QCoro::Task<MailBody> loadWhole(qint64 uid, qsizetype answerBudget);
  QCoro::Task<MailBody> loadByParts(qint64 uid);
  // The sequence range of the last `count` messages, or empty.
  QString lastMessagesRange(int count) const;

  ImapClient *m_client;
  bool m_gmailExtensions;
  std::optional<QString> m_selectedPath;
  std::optional<ImapSelectInfo> m_selected;
  // Set by any EXISTS or EXPUNGE of the selected folder since its SELECT.
  bool m_selectionChanged = false;
  // A message was appended to the selected folder: its figures may be stale.
  bool m_staleSelection = false;
  QMetaObject::Connection m_countWatch;
  std::optional<QList<ImapFolder>> m_folders;
};

} // namespace olvik
