#pragma once

#include "util/json_fields.h"

namespace olvik {

// The flags of one message that the application follows. A plain value; any thread.
struct FlagState {
  bool seen = false;
  bool flagged = false;
  bool answered = false;

  json::Json toJson() const;
  // Each flag is true only when its value is exactly true.
  static FlagState fromJson(const json::Json &json);

  bool operator==(const FlagState &) const = default;
};

} // namespace olvik
