/*
 * Pins down how sizes, dates and day headings are worded in Russian, mostly with tables of inputs
 * and expected strings. The date tests depend on the process's time zone, so their fixture sets
 * one before a test and puts the old state back afterwards. Both "now" and the message time are
 * passed in, which keeps the results independent of the real clock. The cases sit on the borders:
 * unit changes, midnight, the sixth and seventh day back, New Year and the clock changes.
 */
#include "shared/domain/formatters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace olvik {
namespace {

// Formats with TZ fixed for the test and restores the process's zone after it.
class FormattersTest : public ::testing::Test {
protected:
  // Changing the variable is not enough: `tzset()` makes the C library read it again. The setting
  // holds for the whole process, so tests of this kind cannot run side by side in threads.
  void useZone(const char *zone) {
    qputenv("TZ", zone);
    tzset();
  }
  void SetUp() override {
    // An unset variable and an empty one both come back from `qgetenv` as empty bytes, so whether
    // it was set is remembered separately. Both are read before `useZone` overwrites them.
    m_hadTz = qEnvironmentVariableIsSet("TZ");
    m_savedTz = qgetenv("TZ");
    useZone("Europe/Moscow");
  }
  void TearDown() override {
    if (m_hadTz)
      qputenv("TZ", m_savedTz);
    else
      qunsetenv("TZ");
    tzset();
  }
  // Means wall clock time in the zone in force, so call it after `useZone`.
  static QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

  bool m_hadTz = false;
  QByteArray m_savedTz;
};

// Sizes do not depend on the zone, so this is a plain TEST without the fixture.
TEST(FormatFileSizeTest, usesRussianUnitsAndADecimalComma) {
  const qint64 MiB = 1024 * 1024;
  // The unit is chosen from the raw bytes and the number is rounded afterwards, so 1,048,575 bytes
  // stay "1024 КБ". Likewise the decimal is chosen before rounding: 9.96 MB is under ten and gives
  // "10,0", while 10.5 gives "11". Gigabytes are the largest unit, and an absent, zero or negative
  // size gives an empty text.
  const std::vector<std::pair<std::optional<qint64>, QString>> rows{
      {std::nullopt, ""},
      {0, ""},
      {-5, ""},
      {1, "1 Б"},
      {1023, "1023 Б"},
      {1024, "1 КБ"},
      {1535, "1 КБ"},
      {1536, "2 КБ"},       // a half rounds away from zero
      {1048575, "1024 КБ"}, // the kilobyte test comes before rounding
      {MiB, "1,0 МБ"},
      {MiB + MiB / 4, "1,3 МБ"}, // 1.25 exactly: the half goes up
      {10 * MiB, "10 МБ"},
      {qint64(9.96 * MiB), "10,0 МБ"},
      {qint64(10.5 * MiB), "11 МБ"},
      {1023 * MiB, "1023 МБ"},
      {1024 * MiB - 1, "1024 МБ"},
      {1024 * MiB, "1,0 ГБ"},
      {qint64(2.25 * 1024 * MiB), "2,3 ГБ"},
      {1024 * 1024 * MiB, "1024,0 ГБ"},
  };
  // An absent size is printed as -1 when a row fails.
  for (const auto &[bytes, expected] : rows) EXPECT_EQ(formatFileSize(bytes), expected) << bytes.value_or(-1);
}

TEST_F(FormattersTest, fullDateUsesTheGenitiveMonth) {
  // The day has no leading zero, while hours and minutes have two digits.
  EXPECT_EQ(fullMailDate(local(2024, 3, 5, 14, 7)), "5 марта 2024, 14:07");
  EXPECT_EQ(fullMailDate(local(2023, 12, 31, 0, 0)), "31 декабря 2023, 00:00");
  // An instant is shown in the local zone.
  EXPECT_EQ(fullMailDate(QDateTime(QDate(2024, 5, 9), QTime(21, 30), QTimeZone::utc())), "10 мая 2024, 00:30");
}

TEST_F(FormattersTest, shortDateByDistanceFromToday) {
  const QDateTime now = local(2024, 3, 15, 10, 0); // a Friday
  // Distance is counted in calendar days, not in hours: 23:59 the day before is ten hours back and
  // already "вчера". 9 March is six days back and shows its weekday; 8 March is seven back, where
  // the same weekday would be ambiguous, and shows the date. Another year switches to digits.
  const std::vector<std::pair<QDateTime, QString>> rows{
      {local(2024, 3, 15, 9, 5), "09:05"},      {local(2024, 3, 15, 23, 59), "23:59"}, // later today
      {local(2024, 3, 20, 8, 0), "08:00"}, // a future day shows the time too
      {local(2024, 3, 14, 23, 59), "вчера"},    {local(2024, 3, 14, 0, 0), "вчера"},
      {local(2024, 3, 13, 12, 0), "ср"},        {local(2024, 3, 9, 12, 0), "сб"},
      {local(2024, 3, 8, 12, 0), "8 мар."},     {local(2024, 1, 1, 0, 0), "1 янв."},
      {local(2023, 12, 31, 23, 0), "31.12.23"}, {local(2009, 5, 4, 8, 0), "04.05.09"},
  };
  for (const auto &[time, expected] : rows)
    EXPECT_EQ(shortMailDate(time, now), expected) << time.toString(Qt::ISODate).toStdString();
}

TEST_F(FormattersTest, dayHeaderByDistanceFromToday) {
  const QDateTime now = local(2024, 3, 15, 10, 0);
  // Unlike the short date, a later day is headed as today however far off it is, as 1 May shows.
  // The year is added when it differs from the current one.
  const std::vector<std::pair<QDateTime, QString>> rows{
      {local(2024, 3, 15, 0, 0), "Сегодня"},      {local(2024, 3, 16, 9, 0), "Сегодня"},
      {local(2024, 3, 14, 23, 59), "Вчера"},      {local(2024, 3, 13, 12, 0), "Среда"},
      {local(2024, 3, 10, 12, 0), "Воскресенье"}, {local(2024, 3, 8, 12, 0), "8 марта"},
      {local(2024, 5, 1, 12, 0), "Сегодня"},      {local(2023, 5, 9, 12, 0), "9 мая 2023"},
  };
  for (const auto &[time, expected] : rows)
    EXPECT_EQ(dayHeader(time, now), expected) << time.toString(Qt::ISODate).toStdString();
}

TEST_F(FormattersTest, acrossMidnightTheDayMovesOn) {
  const QDateTime message = local(2024, 3, 14, 23, 58);
  EXPECT_EQ(shortMailDate(message, local(2024, 3, 14, 23, 59)), "23:58");
  EXPECT_EQ(shortMailDate(message, local(2024, 3, 15, 0, 1)), "вчера");
  EXPECT_EQ(dayHeader(message, local(2024, 3, 15, 0, 1)), "Вчера");
  // Yesterday is tested before the year, so New Year's Eve is not turned into digits. 24 December
  // is eight days back and in another year, so it is.
  EXPECT_EQ(shortMailDate(local(2023, 12, 31, 23, 58), local(2024, 1, 1, 0, 1)), "вчера");
  EXPECT_EQ(shortMailDate(local(2023, 12, 24, 23, 58), local(2024, 1, 1, 0, 1)), "24.12.23");
}

TEST_F(FormattersTest, aTimeThatIsNotValidGivesNothing) {
  // A default `QDateTime` is invalid, and the result is an empty string even when "now" is valid.
  EXPECT_EQ(fullMailDate(QDateTime()), "");
  EXPECT_EQ(shortMailDate(QDateTime(), local(2024, 3, 15, 10, 0)), "");
  EXPECT_EQ(dayHeader(QDateTime(), local(2024, 3, 15, 10, 0)), "");
}

TEST_F(FormattersTest, aDaylightSavingChangeDoesNotShiftTheDays) {
  // Replaces the zone from `SetUp`, before any local time is built; `TearDown` still restores the
  // process's own setting.
  useZone("Europe/Berlin"); // clocks went forward on 31 March 2024 and back on 27 October 2024
  // Yesterday's midnight was only 23 hours before today's.
  EXPECT_EQ(shortMailDate(local(2024, 3, 31, 8, 0), local(2024, 4, 1, 10, 0)), "вчера");
  EXPECT_EQ(dayHeader(local(2024, 3, 31, 8, 0), local(2024, 4, 1, 10, 0)), "Вчера");
  // Seven calendar days back, but only 167 hours between the midnights. Dividing by 24 and
  // dropping the rest would give six and show a weekday.
  EXPECT_EQ(shortMailDate(local(2024, 3, 27, 8, 0), local(2024, 4, 3, 10, 0)), "27 мар.");
  EXPECT_EQ(shortMailDate(local(2024, 3, 28, 8, 0), local(2024, 4, 3, 10, 0)), "чт");
  // Autumn: 25 hours between the midnights.
  EXPECT_EQ(shortMailDate(local(2024, 10, 27, 1, 0), local(2024, 10, 28, 0, 30)), "вчера");
  // Six calendar days back with 145 hours between the midnights, so the weekday is still right.
  EXPECT_EQ(shortMailDate(local(2024, 10, 22, 12, 0), local(2024, 10, 28, 23, 30)), "вт");
  // The hours around the change itself are shown as the wall clock showed them.
  EXPECT_EQ(fullMailDate(QDateTime(QDate(2024, 10, 27), QTime(0, 30), QTimeZone::utc())), "27 октября 2024, 02:30");
  // 02:30 happens twice that night: 00:30 UTC is two hours behind it and 01:30 UTC one hour, so
  // both instants give the same text.
  EXPECT_EQ(fullMailDate(QDateTime(QDate(2024, 10, 27), QTime(1, 30), QTimeZone::utc())), "27 октября 2024, 02:30");
  // At 01:00 UTC the clock jumps from 02:00 to 03:00, so the hour in between is not shown.
  EXPECT_EQ(fullMailDate(QDateTime(QDate(2024, 3, 31), QTime(1, 0), QTimeZone::utc())), "31 марта 2024, 03:00");
}

} // namespace
} // namespace olvik
