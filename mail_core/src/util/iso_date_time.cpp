/*
 * Reads a date-time from left to right with one shared position: date, optional time, optional
 * zone, then a check that nothing remains. digits() and take() move that position only on success,
 * so an optional part can be tried without undoing anything. The time is built as UTC and shifted
 * by the offset at the end.
 */
#include "util/iso_date_time.h"

#include <QTimeZone>

namespace olvik {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(QStringView text, qsizetype &pos, int count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const QChar c = text[pos + i];
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  pos += count;
  return value;
}

bool take(QStringView text, qsizetype &pos, char16_t expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(QStringView text) {
  qsizetype pos = 0;
  const auto year = digits(text, pos, 4);
  if (!year || !take(text, pos, u'-')) return std::nullopt;
  const auto month = digits(text, pos, 2);
  if (!month || !take(text, pos, u'-')) return std::nullopt;
  const auto day = digits(text, pos, 2);
  if (!day) return std::nullopt;
  // QDate knows month lengths and leap years, so 2026-02-30 ends here.
  const QDate date(*year, *month, *day);
  if (!date.isValid()) return std::nullopt;

  int hour = 0, minute = 0, second = 0, millisecond = 0;
  if (pos < text.size() && (text[pos] == u'T' || text[pos] == u't' || text[pos] == u' ')) {
    ++pos;
    const auto h = digits(text, pos, 2);
    if (!h || !take(text, pos, u':')) return std::nullopt;
    const auto m = digits(text, pos, 2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (take(text, pos, u':')) {
      const auto s = digits(text, pos, 2);
      if (!s) return std::nullopt;
      second = *s;
      if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
        ++pos;
        int fractionDigits = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
          // Digits past the third are counted but dropped: .5 gives 500, .12 gives 120 and .123456
          // gives 123.
          if (fractionDigits < 3) millisecond = millisecond * 10 + (text[pos].unicode() - u'0');
          ++fractionDigits;
          ++pos;
        }
        if (fractionDigits == 0 || fractionDigits > 9) return std::nullopt;
        for (int i = fractionDigits; i < 3; ++i) millisecond *= 10;
      }
    }
    // A leap second written as :60 is refused.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }

  int offsetSeconds = 0;
  // A zone may follow a bare date too, as in 2026-03-01+02:00.
  if (pos < text.size()) {
    const QChar sign = text[pos];
    if (sign == u'Z' || sign == u'z') {
      ++pos;
    } else if (sign == u'+' || sign == u'-') {
      ++pos;
      const auto h = digits(text, pos, 2);
      if (!h) return std::nullopt;
      int m = 0;
      if (pos < text.size()) {
        // The colon is optional, but once anything follows the hours, two minute digits must come:
        // a zone of "+05:" fails.
        take(text, pos, u':');
        const auto mm = digits(text, pos, 2);
        if (!mm) return std::nullopt;
        m = *mm;
      }
      if (*h > 23 || m > 59) return std::nullopt;
      offsetSeconds = (*h * 3600 + m * 60) * (sign == u'-' ? -1 : 1);
    } else {
      return std::nullopt;
    }
  }
  if (pos != text.size()) return std::nullopt;

  const QDateTime local(date, QTime(hour, minute, second, millisecond), QTimeZone::utc());
  // Local time is ahead of UTC by the offset, so it is subtracted: 12:30+02:00 has an offset of
  // 7200 seconds and becomes 10:30Z.
  return local.addSecs(-offsetSeconds);
}

QString toIsoDateTimeUtc(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

} // namespace olvik
