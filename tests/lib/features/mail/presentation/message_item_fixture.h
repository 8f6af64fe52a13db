/*
 * Makes a MessageItem from fixed defaults: a read inbox message that chained setters then alter,
 * as in ItemBuilder(3).unread().flagged(). The builder converts implicitly to a MessageItem.
 */
#pragma once

#include "shared/domain/message_item.h"

#include <QDateTime>
#include <QString>

namespace olvik::test {

// A cached message for list and action tests, changed field by field.
struct ItemBuilder {
  MessageItem item;

  explicit ItemBuilder(qint64 uid, QString account = QStringLiteral("a1"), QString mailbox = QStringLiteral("INBOX")) {
    item.ref = {std::move(account), std::move(mailbox), uid};
    item.role = MailboxRole::inbox;
    item.summary.uid = uid;
    item.summary.subject = QStringLiteral("Письмо %1").arg(uid);
    item.summary.from = {QStringLiteral("anna@example.org"), QStringLiteral("Анна")};
    // Higher UIDs are older here: UID 1 is dated 11:59 and UID 60 is dated 11:00.
    item.summary.date = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).addSecs(-uid * 60);
    item.summary.seen = true;
  }
  ItemBuilder &role(MailboxRole::Value r) {
    item.role = r;
    return *this;
  }
  ItemBuilder &unread() {
    item.summary.seen = false;
    return *this;
  }
  ItemBuilder &flagged() {
    item.summary.flagged = true;
    return *this;
  }
  ItemBuilder &category(MailCategory c) {
    item.category = c;
    return *this;
  }
  // An empty name is stored as no name at all, not as an empty string.
  ItemBuilder &from(QString email, QString name = {}) {
    item.summary.from = {std::move(email), name.isEmpty() ? std::nullopt : std::optional(name)};
    return *this;
  }
  // The thread id belongs to the summary and the size to the item, so both are set together.
  ItemBuilder &thread(QString id, int size) {
    item.summary.threadId = std::move(id);
    item.threadSize = size;
    return *this;
  }
  ItemBuilder &date(QDateTime d) {
    item.summary.date = std::move(d);
    return *this;
  }
  // Returns a copy, so later changes to the builder leave items already taken from it as they
  // were.
  operator MessageItem() const { return item; }
};

} // namespace olvik::test
