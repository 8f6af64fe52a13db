#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace olvik {

// ISO-8601 date-times as the relay writes them ("2026-03-01T12:30:00.000Z").
// Accepted: YYYY-MM-DD, optionally followed by "T" (or "t" or a blank) and
// hh:mm[:ss[.fraction]], and a zone "Z", "±hh:mm", "±hhmm" or "±hh". Text
// without a zone is UTC, the relay's own time base. Every field is range
// checked and nothing may follow; anything else gives none. The result is a
// UTC QDateTime, the fraction cut to whole milliseconds.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

// "yyyy-MM-ddTHH:mm:ss.zzzZ" of the time in UTC.
QString toIsoDateTimeUtc(const QDateTime &time);

} // namespace olvik
