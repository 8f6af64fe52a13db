#pragma once

#include <QString>

namespace olvik {

// How copying a file to a place the user chose ended.
enum class UserFileCopy {
  saved,
  // The name is taken and replacing was not asked for; nothing was written.
  targetExists,
};

// Copies `source` to `target`, a file in a folder the user chose. The copy is
// written beside the target under a temporary name and then takes the name,
// so a failure never leaves half a file behind. A new file gets the mode the
// user's umask allows; a replaced file keeps its mode. Without `replace` an
// existing name is never overwritten (checked again at the last step, so a
// file made meanwhile survives); a file without write permission for its
// owner, or anything but a regular file, is never replaced. Throws a
// std::runtime_error with a Russian message on failure. Blocks: off the UI
// thread.
UserFileCopy copyToUserFile(const QString &source, const QString &target, bool replace);

} // namespace olvik
