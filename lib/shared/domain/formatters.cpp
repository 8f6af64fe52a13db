#include "shared/domain/formatters.h"

#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace olvik {

QString formatFileSize(std::optional<qint64> bytes) {
  if (!bytes || *bytes <= 0) return {};
  if (*bytes < 1024) return QString::number(*bytes) + QStringLiteral(" Б");
  const double k = double(*bytes) / 1024;
  if (k < 1024) return QString::number(qint64(std::round(k))) + QStringLiteral(" КБ");
  // One decimal, a half rounded up, written with a decimal comma.
  const auto oneDecimal = [](double value) {
    const qint64 tenths = qint64(std::round(value * 10));
    return QString::number(tenths / 10) + QLatin1Char(',') + QString::number(tenths % 10);
  };
  const double m = k / 1024;
  if (m >= 1024) return oneDecimal(m / 1024) + QStringLiteral(" ГБ");
  if (m < 10) return oneDecimal(m) + QStringLiteral(" МБ");
  return QString::number(qint64(std::round(m))) + QStringLiteral(" МБ");
}

namespace {

// Russian date formats, made once per thread (ICU formatters are not safe to
// share between threads). They format in GMT the local wall-clock time that Qt
// computed, so Qt's idea of the local zone is the only one in play.
class RussianDates {
public:
  static RussianDates &get() {
    thread_local RussianDates dates;
    return dates;
  }

  QString format(const QDateTime &time, const char *patternOrSkeleton, bool skeleton) {
    icu::SimpleDateFormat &formatter = formatterFor(patternOrSkeleton, skeleton);
    const QDateTime local = time.toLocalTime();
    const QDateTime wallClock(local.date(), local.time(), QTimeZone::utc());
    icu::UnicodeString text;
    formatter.format(UDate(wallClock.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
  }

private:
  RussianDates() : m_locale("ru") {}

  icu::SimpleDateFormat &formatterFor(const char *patternOrSkeleton, bool skeleton) {
    const std::string key = (skeleton ? "s:" : "p:") + std::string(patternOrSkeleton);
    std::unique_ptr<icu::SimpleDateFormat> &slot = m_formatters[key];
    if (slot) return *slot;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(patternOrSkeleton);
    if (skeleton) {
      if (!m_generator) m_generator.reset(icu::DateTimePatternGenerator::createInstance(m_locale, status));
      if (U_SUCCESS(status)) pattern = m_generator->getBestPattern(pattern, status);
    }
    if (U_SUCCESS(status)) slot = std::make_unique<icu::SimpleDateFormat>(pattern, m_locale, status);
    if (U_FAILURE(status) || !slot) {
      slot.reset();
      throw std::runtime_error(std::string("Нет данных ICU для формата даты ") + patternOrSkeleton);
    }
    slot->setTimeZone(*icu::TimeZone::getGMT());
    return *slot;
  }

  icu::Locale m_locale;
  std::unique_ptr<icu::DateTimePatternGenerator> m_generator;
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> m_formatters;
};

QString pattern(const QDateTime &time, const char *pattern) { return RussianDates::get().format(time, pattern, false); }

QString skeleton(const QDateTime &time, const char *skeleton) {
  return RussianDates::get().format(time, skeleton, true);
}

// Whole calendar days from the message's local day to today's: 0 for today
// (negative for a later day), 1 for yesterday. Counting calendar days rather
// than 24-hour spans keeps yesterday "yesterday" across a daylight-saving change.
qint64 daysAgo(const QDateTime &time, const QDateTime &now) {
  return time.toLocalTime().date().daysTo(now.toLocalTime().date());
}

bool sameYear(const QDateTime &time, const QDateTime &now) {
  return time.toLocalTime().date().year() == now.toLocalTime().date().year();
}

} // namespace

QString fullMailDate(const QDateTime &time) {
  if (!time.isValid()) return {};
  return pattern(time, "d MMMM y, HH:mm");
}

QString shortMailDate(const QDateTime &time, const QDateTime &now) {
  if (!time.isValid()) return {};
  const qint64 days = daysAgo(time, now);
  if (days < 1) return skeleton(time, "Hm");
  if (days == 1) return QStringLiteral("вчера");
  if (days <= 6) return skeleton(time, "E");
  return pattern(time, sameYear(time, now) ? "d MMM" : "dd.MM.yy");
}

QString dayHeader(const QDateTime &time, const QDateTime &now) {
  if (!time.isValid()) return {};
  const qint64 days = daysAgo(time, now);
  if (days < 1) return QStringLiteral("Сегодня");
  if (days == 1) return QStringLiteral("Вчера");
  if (days <= 6) {
    QString weekday = skeleton(time, "EEEE");
    if (!weekday.isEmpty()) weekday[0] = weekday[0].toUpper();
    return weekday;
  }
  return pattern(time, sameYear(time, now) ? "d MMMM" : "d MMMM y");
}

QString dayAndMonth(QDate day, bool withYear) {
  if (!day.isValid()) return {};
  return pattern(QDateTime(day, QTime(12, 0)), withYear ? "d MMMM y" : "d MMMM");
}

} // namespace olvik
