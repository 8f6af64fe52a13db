#pragma once

#include "features/accounts/domain/email_account.h"
#include "shared/domain/message_item.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace olvik {

// One row of a message list: a day header, a conversation folded at its
// newest message, or the other messages of an unfolded conversation. Rows are
// kept by `key`, so a view keeps each row's state while the list changes.
struct MessageRow {
  enum Kind { header, message, thread };

  Kind kind = message;
  // The header's text; for a message row the representative's MessageRef.key;
  // for a thread row "thread:" and the thread key.
  QString key;
  QString headerText;
  // Message rows: the messages of the conversation in this list, newest first
  // (the first is the representative). Thread rows: the representative alone.
  QList<MessageItem> group;
  bool outgoing = false;
  std::optional<bool> selected; // none while nothing is selected
  std::optional<bool> expanded; // none for a message alone in its conversation
  QString accountLabel;         // empty with fewer than two accounts
  int firstItem = 0;            // the representative's index among the items

  const MessageItem &representative() const { return group.first(); }
  bool operator==(const MessageRow &) const = default;
};

// What rows are built against besides the items.
struct MessageRowContext {
  // Account id to address, only with two or more accounts.
  QHash<QString, QString> accountLabels;
  // Every account's address, lower-cased.
  QSet<QString> ownAddresses;
  QSet<QString> hidden;
  QSet<QString> unfolded;
  std::function<bool(const QString &key)> isSelected; // none while nothing is selected
  QDateTime now = QDateTime::currentDateTime();

  static MessageRowContext forAccounts(const QList<EmailAccount> &accounts);
};

// Sent by the user: it lies in Sent or Drafts, or its sender is one of the
// user's addresses.
bool isOutgoing(const MessageItem &item, const QSet<QString> &ownAddresses);

// The rows of `items` (newest first) in one pass: hidden messages left out,
// each conversation once at its newest message, a header above the first row
// of each day, and an unfolded conversation's messages after its row.
std::vector<MessageRow> buildMessageRows(const std::vector<MessageItem> &items, const MessageRowContext &context);

// What a tile draws for a message row.
struct MessageTileData {
  QString title;         // the sender, or "Кому: …" for outgoing mail
  QString avatarName;
  QString avatarAddress;
  QString subject;       // "(без темы)" when empty
  bool operator==(const MessageTileData &) const = default;
};
MessageTileData tileDataOf(const MessageItem &item, bool outgoing);

} // namespace olvik
