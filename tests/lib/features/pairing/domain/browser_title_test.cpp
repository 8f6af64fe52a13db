/*
 * Checks the wording shown for a signed-in browser: its title, whether it counts as a phone, and
 * the days of its pairing and last visit. browserDay() words a single date against a given today,
 * and browserDetails() joins two such days into one line.
 */
#include "features/pairing/domain/browser_title.h"

#include "support/param_name.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// Only name and system vary; the times stay unset until a test fills them in.
RelayBrowser namedBrowser(std::optional<QString> name, std::optional<QString> os) {
  RelayBrowser b;
  b.id = QStringLiteral("b1");
  b.browser = std::move(name);
  b.os = std::move(os);
  return b;
}

TEST(BrowserTitleTest, namesTheBrowserAndItsSystemWhenKnown) {
  EXPECT_EQ(browserTitle(namedBrowser(std::nullopt, std::nullopt)), "Браузер");
  // An empty name counts as missing and gives the general word, not a blank title.
  EXPECT_EQ(browserTitle(namedBrowser(QStringLiteral(""), std::nullopt)), "Браузер");
  EXPECT_EQ(browserTitle(namedBrowser(std::nullopt, QStringLiteral("Linux"))), "Браузер · Linux");
  EXPECT_EQ(browserTitle(namedBrowser(QStringLiteral("Firefox"), QStringLiteral("Windows"))), "Firefox · Windows");
  EXPECT_EQ(browserTitle(namedBrowser(QStringLiteral("Safari"), std::nullopt)), "Safari");
}

// The system decides, not the browser: Safari is a phone on iOS but not on macOS, and an unknown
// system is no phone.
TEST(BrowserTitleTest, onlyAndroidAndIosAreTakenForPhones) {
  EXPECT_TRUE(browserOnPhone(namedBrowser(QStringLiteral("Chrome"), QStringLiteral("Android"))));
  EXPECT_TRUE(browserOnPhone(namedBrowser(QStringLiteral("Safari"), QStringLiteral("iOS"))));
  EXPECT_FALSE(browserOnPhone(namedBrowser(QStringLiteral("Safari"), QStringLiteral("macOS"))));
  EXPECT_FALSE(browserOnPhone(namedBrowser(QStringLiteral("Safari"), std::nullopt)));
}

struct DayCase {
  const char *name;
  QDate day;
  QDate today;
  const char *expected;
};

class BrowserDayTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(BrowserDayTest, tellsTheDayAgainstToday) {
  EXPECT_EQ(browserDay(GetParam().day, GetParam().today), QString::fromUtf8(GetParam().expected));
}

// A day after today, as from clocks that disagree, still reads as today. Yesterday is counted in
// calendar days, so 31 December is yesterday on 1 January although the year differs. Older days
// give day and month, and the year only when it is not the current one.
INSTANTIATE_TEST_SUITE_P(
    Days, BrowserDayTest,
    ::testing::Values(DayCase{"today", QDate(2026, 3, 5), QDate(2026, 3, 5), "сегодня"},
                      DayCase{"later", QDate(2026, 3, 9), QDate(2026, 3, 5), "сегодня"},
                      DayCase{"yesterday", QDate(2026, 3, 4), QDate(2026, 3, 5), "вчера"},
                      DayCase{"yesterdayOverNewYear", QDate(2025, 12, 31), QDate(2026, 1, 1), "вчера"},
                      DayCase{"thisYear", QDate(2026, 3, 3), QDate(2026, 3, 5), "3 марта"},
                      DayCase{"anotherYear", QDate(2025, 11, 20), QDate(2026, 3, 5), "20 ноября 2025"}),
    test::byRowName);

TEST(BrowserDetailsTest, joinsTheKnownTimesWithAnUpperCaseStart) {
  const QDate today = QDate::currentDate();
  RelayBrowser b = namedBrowser(QStringLiteral("Firefox"), QStringLiteral("Linux"));
  // With neither time known the line is empty, without a stray separator.
  EXPECT_EQ(browserDetails(b, today), "");

  const QDateTime now = QDateTime::currentDateTimeUtc();
  b.pairedAt = now;
  b.lastSeenAt = now;
  EXPECT_EQ(browserDetails(b, today), "Вход сегодня · в сети сегодня");

  b.pairedAt.reset();
  // Noon local time is far enough from midnight to stay yesterday once the UTC value is turned
  // back into local time.
  b.lastSeenAt = QDateTime(today.addDays(-1), QTime(12, 0)).toUTC();
  // The capital goes to whichever part comes first: "в сети" above becomes "В сети" when it stands
  // alone.
  EXPECT_EQ(browserDetails(b, today), "В сети вчера");
}

} // namespace
} // namespace olvik
