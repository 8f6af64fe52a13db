#pragma once

#include "remote/mailbox_role.h"
#include "util/json_fields.h"

#include <QString>

namespace olvik {

// A selectable folder on the server with its role. A plain value; any thread.
struct RemoteFolder {
  QString path; // as the server names it, for commands
  QString name; // for display
  MailboxRole role;

  json::Json toJson() const;
  // Requires "path" and "name"; "role" through MailboxRole::parse.
  static RemoteFolder fromJson(const json::Json &json);

  bool operator==(const RemoteFolder &) const = default;
};

} // namespace olvik
