#pragma once

#include <QtGlobal>

namespace olvik {

// What offline storage uses, in bytes. A plain value.
struct StorageUsage {
  qint64 bodies = 0;
  qint64 images = 0;
  qint64 attachments = 0;

  qint64 total() const { return bodies + images + attachments; }
  bool operator==(const StorageUsage &) const = default;
};

} // namespace olvik
