#pragma once

#include "features/accounts/domain/email_account.h"
#include "shared/domain/message_item.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace olvik {

// A message as rows hold it: shared, so a rebuild copies no message and an
// unchanged row compares by pointer.
using SharedItem = std::shared_ptr<const MessageItem>;

// One row of a message list: a day header, a conversation folded at its
// newest message, or the other messages of an unfolded conversation. Rows are
// kept by `key`, so a view keeps each row's state while the list changes.
struct MessageRow {
  enum Kind { header, message, thread };

  // What a row is kept by: its kind and the representative's ref, or a
  // header's text (made unique when a day comes twice).
  struct Id {
    Kind kind = message;
    MessageRef ref;
    QString header;
    // The uid first: it tells most rows apart without comparing text.
    bool operator==(const Id &other) const {
      return kind == other.kind && ref.uid == other.ref.uid && ref == other.ref && header == other.header;
    }
  };

  Kind kind = message;
  Id id;
  QString headerText;
  // Message rows: the messages of the conversation in this list, newest first
  // (the first is the representative). Thread rows: the representative alone.
  // Most conversations are one message, which is held without an allocation.
  QVarLengthArray<SharedItem, 1> group;
  bool outgoing = false;
  std::optional<bool> selected; // none while nothing is selected
  std::optional<bool> expanded; // none for a message alone in its conversation
  QString accountLabel;         // empty with fewer than two accounts
  int firstItem = 0;            // the representative's index among the items (not compared)

  const MessageItem &representative() const { return *group.first(); }
  QList<MessageItem> items() const;
  // The key as text: "header:" and the text, the representative's
  // MessageRef.key, or "thread:" and the thread key.
  QString key() const;
  // What a view draws; the position among the items is left out, since rows
  // above a row shift it without changing the row.
  bool operator==(const MessageRow &other) const;
};

size_t qHash(const MessageRow::Id &id, size_t seed = 0);

// What rows are built against besides the items.
struct MessageRowContext {
  // Account id to address, only with two or more accounts.
  QHash<QString, QString> accountLabels;
  // Every account's address, lower-cased.
  QSet<QString> ownAddresses;
  QSet<MessageRef> hidden;
  QSet<QString> unfolded;                             // thread keys
  std::function<bool(const MessageRef &)> isSelected; // none while nothing is selected
  QDateTime now = QDateTime::currentDateTime();

  static MessageRowContext forAccounts(const QList<EmailAccount> &accounts);
};

// Sent by the user: it lies in Sent or Drafts, or its sender is one of the
// user's addresses.
bool isOutgoing(const MessageItem &item, const QSet<QString> &ownAddresses);

// The rows of `items` (newest first) in one pass: hidden messages left out,
// each conversation once at its newest message, a header above the first row
// of each day, and an unfolded conversation's messages after its row.
std::vector<MessageRow> buildMessageRows(const std::vector<SharedItem> &items, const MessageRowContext &context);
std::vector<MessageRow> buildMessageRows(const std::vector<MessageItem> &items, const MessageRowContext &context);

// What a tile draws for a message row.
struct MessageTileData {
  QString title; // the sender, or "Кому: …" for outgoing mail
  QString avatarName;
  QString avatarAddress;
  QString subject; // "(без темы)" when empty
  bool operator==(const MessageTileData &) const = default;
};
MessageTileData tileDataOf(const MessageItem &item, bool outgoing);

} // namespace olvik
