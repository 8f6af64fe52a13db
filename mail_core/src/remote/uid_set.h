#pragma once

#include "imap/imap_command.h"

#include <QList>
#include <QString>

#include <limits>

namespace olvik {

// The IMAP sequence set of these UIDs ("3:5,9"), leaving out numbers that
// cannot be UIDs (below 1 or beyond 32 bits); empty when none is left.
inline QString uidSetText(const QList<qint64> &uids) {
  QList<quint32> valid;
  valid.reserve(uids.size());
  for (const qint64 uid : uids)
    if (uid >= 1 && uid <= std::numeric_limits<quint32>::max()) valid.append(quint32(uid));
  if (valid.isEmpty()) return {};
  return QString::fromLatin1(imapSequenceSet(valid));
}

} // namespace olvik
