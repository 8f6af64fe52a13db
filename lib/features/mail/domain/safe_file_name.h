#pragma once

#include <QString>

namespace olvik {

// The name under which an attachment from mail is written to disk. Mail names
// its parts freely, so path separators, characters file systems refuse,
// control and bidirectional-override characters become "_", surrounding white
// space goes, names made only of dots or of nothing become "attachment", and
// the name is cut to 255 UTF-8 bytes keeping its extension. Pure; any thread.
QString safeFileName(const QString &name);

} // namespace olvik
