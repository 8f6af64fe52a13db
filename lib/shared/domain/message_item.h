#pragma once

#include "classification/mail_category.h"
#include "remote/mailbox_role.h"
#include "shared/domain/message_ref.h"
#include "summary/mail_summary.h"

#include <QString>

#include <optional>

namespace olvik {

// One cached message as screens and tools see it: where it lies, its summary,
// its classification and the size of its conversation. A plain value read from
// the cache; any thread.
struct MessageItem {
  // A code counts as fresh for this long after the message date.
  static constexpr qint64 kFreshCodeMs = 900'000;

  MessageRef ref;
  MailboxRole role;
  MailSummary summary;
  MailCategory category = MailCategory::important;
  ClassificationSource categorySource = ClassificationSource::heuristics;
  QString categoryReason;
  std::optional<QString> code;
  int threadSize = 1;

  // What list rows are grouped by: "<account id>|<thread id>", or the ref's key
  // when the message has no thread id.
  QString threadKey() const;
  // Whether the message carries a code and is less than 15 minutes old at nowMs.
  bool hasFreshCode(qint64 nowMs) const;

  bool operator==(const MessageItem &) const = default;
};

} // namespace olvik
