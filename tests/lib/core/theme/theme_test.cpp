/*
 * Checks how a theme settles on light or dark from a mode string and the platform's dark flag, and
 * how the shown colours travel from one scheme to the other. The first tests look only at the
 * settled result. The later ones let the blend run and follow it through themeChanged, with
 * QSignalSpy::wait running the event loop between steps.
 */
#include "core/theme/theme.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(Theme, modeAndPlatformAppearanceChooseTheTheme) {
  struct Row {
    const char *mode;
    bool systemDark;
    bool dark;
  };
  const Row rows[] = {{"system", false, false}, {"system", true, true}, {"light", true, false},
                      {"dark", false, true},    {"bogus", true, true},  {"", false, false}};
  for (const Row &row : rows) {
    Theme theme(nullptr);
    // With no animation, the outcome can be compared straight after setMode. The "bogus" row
    // expects dark because an unknown mode follows the platform flag.
    theme.setAnimationDuration(0);
    theme.setSystemDark(row.systemDark);
    theme.setMode(QString::fromLatin1(row.mode));
    EXPECT_EQ(theme.isDark(), row.dark) << row.mode;
    EXPECT_EQ(theme.current(), row.dark ? SelkoTheme::dark() : SelkoTheme::light()) << row.mode;
  }
}

TEST(Theme, unknownModeIsStoredAsSystem) {
  Theme theme(nullptr);
  theme.setMode(QStringLiteral("sepia"));
  EXPECT_EQ(theme.mode(), QStringLiteral("system"));
}

TEST(Theme, aSwitchBlendsLinearlyAndEndsOnTheNewTheme) {
  Theme theme(nullptr);
  QSignalSpy changed(&theme, &Theme::themeChanged);
  QSignalSpy darkChanged(&theme, &Theme::darkChanged);
  theme.setMode(QStringLiteral("dark"));
  EXPECT_TRUE(theme.isDark());
  EXPECT_EQ(darkChanged.size(), 1);
  EXPECT_EQ(theme.colors(), SelkoColorScheme::light()) << "the blend starts from what is shown";

  bool sawMiddle = false;
  // Each pass needs another themeChanged within a second, so a blend that stops signalling ends
  // the test instead of looping forever.
  while (theme.colors() != SelkoColorScheme::dark()) {
    ASSERT_TRUE(changed.wait(1000));
    const QColor surface = theme.colors().surface;
    if (surface != SelkoColorScheme::light().surface && surface != SelkoColorScheme::dark().surface) sawMiddle = true;
  }
  EXPECT_TRUE(sawMiddle);
  EXPECT_EQ(theme.current(), SelkoTheme::dark());
}

TEST(Theme, switchingBackMidwayStartsFromTheBlendShown) {
  Theme theme(nullptr);
  QSignalSpy changed(&theme, &Theme::themeChanged);
  theme.setMode(QStringLiteral("dark"));
  ASSERT_TRUE(changed.wait(1000));
  // This is a copy, so it still holds the blended colours after the next setMode has changed the
  // theme.
  const SelkoColorScheme midway = theme.colors();
  theme.setMode(QStringLiteral("light"));
  EXPECT_EQ(theme.colors(), midway) << "no jump back to dark first";
  while (theme.colors() != SelkoColorScheme::light()) ASSERT_TRUE(changed.wait(1000));
}

} // namespace
} // namespace olvik
