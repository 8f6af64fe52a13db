#pragma once

#include <QString>

namespace olvik {

// The name under which an attachment from mail is written to disk. Mail names
// its parts freely, so path separators, characters file systems refuse,
// control and bidirectional-override characters become "_", surrounding white
// space goes, names made only of dots or of nothing become "attachment", and
// the name is cut to 255 UTF-8 bytes keeping its extension. Pure; any thread.
QString safeFileName(const QString &name);

// The name of an attachment as shown on screen: the invisible marks that
// reorder or hide characters ("invoice\u202Efdp.sh" shown as "invoicehs.pdf")
// are removed, so the name reads in the order it is stored, and other control
// characters show as U+FFFD. Nothing else changes. Pure; any thread.
QString shownFileName(const QString &name);

} // namespace olvik
