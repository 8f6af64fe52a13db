#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace olvik {

// Sizes and dates as lists and readers show them, in Russian. Pure functions;
// dates are shown in the local time zone, and a time that is not valid gives
// the empty text. Callers pass `now` only in tests. Any thread.

// "" for no size, zero or less; "1023 Б", "2 КБ", "1,0 МБ", "10 МБ", "1,0 ГБ".
QString formatFileSize(std::optional<qint64> bytes);

// "5 марта 2024, 14:07".
QString fullMailDate(const QDateTime &time);

// For message lists: the time for today (and any later day), "вчера", the
// abbreviated weekday within the last week, "5 мар." this year, else "05.03.23".
QString shortMailDate(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());

// For group headers: "Сегодня", "Вчера", the weekday ("Понедельник") within the
// last week, "5 марта" this year, else "5 марта 2023".
QString dayHeader(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());

// A calendar day in Russian: "5 марта", or "5 марта 2023" with its year.
QString dayAndMonth(QDate day, bool withYear);

} // namespace olvik
