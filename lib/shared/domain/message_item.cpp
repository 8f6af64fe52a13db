/*
 * Derives a message's list grouping key and judges the age of its code from stored fields alone.
 */
#include "shared/domain/message_item.h"

namespace olvik {

QString MessageItem::threadKey() const {
  if (!summary.threadId) return ref.key();
  return ref.accountId + u'|' + *summary.threadId;
}

bool MessageItem::hasFreshCode(qint64 nowMs) const {
  return code.has_value() && nowMs - summary.date.toMSecsSinceEpoch() < kFreshCodeMs;
}

} // namespace olvik
