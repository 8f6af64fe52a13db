/*
 * Builds the desktop notifications for a batch of new mail. Each message that passes the account,
 * seen and category checks gets a MailPush, whose data map becomes the click payload, and
 * separately composed visible texts. The hide-preview choice affects both, so the code is left out
 * of the payload as well as the text.
 */
#include "features/notifications/domain/new_mail_notification.h"

#include "features/notifications/domain/mail_push.h"

namespace olvik {

namespace {

// Subjects come from mail: bounded so one odd message cannot flood the bus.
constexpr qsizetype kMaxText = 1000;

// The limit counts UTF-16 units, ellipsis included: 1200 units become 999 plus "…". If the cut
// splits a surrogate pair, its leftover half is dropped too, giving 999 in total.
QString bounded(QString text) {
  if (text.size() <= kMaxText) return text;
  text.truncate(kMaxText - 1);
  if (text.back().isHighSurrogate()) text.chop(1);
  return text + u'…';
}

} // namespace

quint32 notificationId(const QString &accountId, qint64 uid) {
  // FNV-1a over the UTF-8 text: the same on every run and every machine.
  const QByteArray text = (accountId + u':' + QString::number(uid)).toUtf8();
  quint32 hash = 2166136261u;
  for (const char byte : text) {
    // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended and
    // change the upper hash bits.
    hash ^= static_cast<quint8>(byte);
    hash *= 16777619u;
  }
  // Keeps the low 30 bits, so the id also fits a signed 32-bit integer.
  return hash & ((1u << 30) - 1);
}

QList<DesktopNotification> newMailNotifications(const NewMail &mail, const NotificationChoices &choices) {
  QList<DesktopNotification> notifications;
  if (!mail.account.notificationsEnabled) return notifications;
  for (const ClassifiedSummary &record : mail.records) {
    const MailSummary &summary = record.summary;
    const Classification &classification = record.classification;
    if (summary.seen || !choices.categories.contains(classification.category)) continue;

    MailPush push;
    push.type = QStringLiteral("mail");
    push.accountId = mail.account.id;
    push.mailbox = mail.folder.path;
    push.uid = summary.uid;
    push.category = classification.category;
    if (!choices.hidePreview) push.code = classification.code;

    QString body;
    if (choices.hidePreview) {
      body = QStringLiteral("Новое письмо");
    } else {
      body = summary.subject.isEmpty() ? QStringLiteral("(без темы)") : summary.subject;
      if (classification.code) body = QStringLiteral("Код ") + *classification.code + QStringLiteral(" · ") + body;
    }
    notifications.append({notificationId(mail.account.id, summary.uid), bounded(summary.from.displayName()),
                          bounded(body), QByteArray::fromStdString(pushDataToJson(push.toData()).dump())});
  }
  return notifications;
}

} // namespace olvik
