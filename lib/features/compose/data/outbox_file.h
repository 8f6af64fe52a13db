#pragma once

#include "features/compose/data/outbox_controller.h"

#include <QList>
#include <QString>

namespace olvik {

// The file that keeps unsent mail from one run of the program to the next: a
// JSON list of entries (account, recipients, subject, body, the attachments'
// bytes, the answered message, the Message-ID and the status: scheduled, failed,
// or sending when a delivery was under way), written atomically with owner-only
// access. It holds message text, never a credential. Any thread.

// Writes the entries, or removes the file when there are none. Throws
// std::runtime_error when the file cannot be written.
void writeOutboxFile(const QString &path, const QList<OutboxEntry> &entries);
// The kept entries (ids and send times are the caller's to give anew); none
// when there is no file. Throws std::runtime_error when the file is damaged.
QList<OutboxEntry> readOutboxFile(const QString &path);
void removeOutboxFile(const QString &path);
// Renames a damaged file out of the way (".damaged") so it is not read again
// but not lost either.
void setAsideOutboxFile(const QString &path);

} // namespace olvik
