#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>

namespace olvik {

// The identity of one cached message: account, folder path and UID. Screens,
// loaders and actions use it as a key. A plain value; any thread.
struct MessageRef {
  QString accountId;
  QString mailbox;
  qint64 uid = 0;

  // "<account id>|<folder path>|<uid>"; also the text form of the ref.
  QString key() const;
  QString toString() const { return key(); }

  bool operator==(const MessageRef &) const = default;
};

size_t qHash(const MessageRef &ref, size_t seed = 0);

} // namespace olvik

template <>
struct std::hash<olvik::MessageRef> {
  size_t operator()(const olvik::MessageRef &ref) const { return olvik::qHash(ref); }
};
