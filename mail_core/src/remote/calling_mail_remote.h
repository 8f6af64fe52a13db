#pragma once

#include "remote/mail_remote.h"
#include "util/json_fields.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace olvik {

// Sends one remote call for the account: the operation's name and its argument
// map, answered with the operation's JSON result (null when there is none).
// Its failures (relay errors, refused mailbox logins, time-outs) are its own.
using RemoteCall = std::function<QCoro::Task<json::Json>(QString operation, json::Json arguments)>;

// The MailRemote of a mailbox that lives on the relay: every operation is one
// named call, and the relay carries it out on the mailbox. Knows nothing of
// HTTP; the relay gateway gives it the call function. Keeps no state, so calls
// may overlap; every answer is read strictly (a wrong shape, or a UID outside
// 1..4294967295, fails the operation and nothing is partly returned), and
// failures of the call pass through unchanged. Unlike the IMAP remote it sends
// every call as asked, also with no UIDs or an empty query. Event-loop thread;
// must outlive the operations running on it.
class CallingMailRemote final : public MailRemote {
public:
  explicit CallingMailRemote(RemoteCall call);

  QCoro::Task<QList<RemoteFolder>> folders() override;
  QCoro::Task<FolderStatus> status(QString path) override;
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
  RemoteCall m_call;
};

} // namespace olvik
