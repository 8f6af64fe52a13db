#pragma once

#include "classification/mail_category.h"
#include "features/mail/domain/new_mail.h"

#include <QList>
#include <QString>

namespace olvik {

// One local notification as the desktop's notification service gets it: a
// stable id (the same message always gets the same one, so a repeat replaces
// the earlier notification), the texts, and the payload a click hands back
// (the JSON text of MailPush::toData).
struct DesktopNotification {
  quint32 id = 0;
  QString title;
  QString body;
  QByteArray payload;

  bool operator==(const DesktopNotification &) const = default;
};

// What the user chose about local notifications at the moment mail arrives.
struct NotificationChoices {
  QList<MailCategory> categories;
  // Show only the sender: no subject, preview or code.
  bool hidePreview = false;
};

// The id of a message's notification: a hash of the account id, ":" and the
// UID, below 2^30.
quint32 notificationId(const QString &accountId, qint64 uid);

// The notifications new mail gives, in the event's order: one per unseen
// message of a notified category, none when the account's notifications are
// off. Title: the sender's name, else the part of the address before "@";
// body: "Код X · " and the subject, or "(без темы)".
QList<DesktopNotification> newMailNotifications(const NewMail &mail, const NotificationChoices &choices);

} // namespace olvik
