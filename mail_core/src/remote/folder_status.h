#pragma once

#include "util/json_fields.h"

#include <optional>

namespace olvik {

// A folder's UIDVALIDITY, UIDNEXT and message count as the server reported them
// on selection. A plain value; any thread.
struct FolderStatus {
  qint64 uidValidity = 0; // 0 when the server gave none
  std::optional<qint64> uidNext;
  qint64 exists = 0;

  json::Json toJson() const;
  // Missing "uidValidity" or "exists" give 0; a missing "uidNext" stays none.
  static FolderStatus fromJson(const json::Json &json);

  bool operator==(const FolderStatus &) const = default;
};

} // namespace olvik
