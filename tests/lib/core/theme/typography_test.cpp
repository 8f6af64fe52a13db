/*
 * Checks the text styles against a table of expected values and the bundled Manrope files against
 * the font Qt really picks. The fonts are registered once for the whole suite, before any test
 * asks for the family by name.
 */
#include "core/theme/selko_typography.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace olvik {
namespace {

class Typography : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const QDir fonts(QStringLiteral(":/Olvik/assets/fonts"));
    // addApplicationFont returns -1 on failure. An empty listing passes here and shows up later,
    // in the QFontInfo check.
    for (const QString &file : fonts.entryList({QStringLiteral("Manrope-*.ttf")}))
      ASSERT_GE(QFontDatabase::addApplicationFont(fonts.filePath(file)), 0) << file.toStdString();
  }
};

TEST_F(Typography, everyRoleIsManropeAtItsWeightSizeAndLineHeight) {
  const SelkoTypography t = SelkoTypography::textTheme();
  struct Row {
    // Refers into t, which therefore has to outlive the rows.
    const TextStyle &style;
    int weight, size;
    double lineHeight, letterSpacing;
  };
  const Row rows[] = {
      {t.displaySmall, 700, 40, 44, -0.8},
      {t.headlineMedium, 700, 30, 36, -0.5},
      {t.headlineSmall, 700, 22, 28, -0.22},
      {t.titleLarge, 700, 18, 24, -0.1},
      {t.titleMedium, 600, 16, 22, 0},
      {t.titleSmall, 700, 15, 20, 0},
      {t.bodyLarge, 400, 15, 22, 0},
      {t.bodyMedium, 400, 14, 20, 0},
      {t.bodySmall, 400, 13, 18, 0},
      {t.labelLarge, 600, 15, 20, 0},
      {t.labelMedium, 600, 13, 16, 0.1},
      {t.labelSmall, 700, 11, 14, 0.4},
      {t.code, 700, 30, 36, 4},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(row.style.font.family(), SelkoTypography::fontFamily());
    EXPECT_EQ(row.style.font.weight(), row.weight);
    EXPECT_EQ(row.style.font.pixelSize(), row.size);
    EXPECT_DOUBLE_EQ(row.style.lineHeight, row.lineHeight);
    // For example, -0.22 px is about 14.08 sixty-fourths; kept as 14 it reads back as -0.21875,
    // inside the tolerance.
    EXPECT_NEAR(row.style.font.letterSpacing(), row.letterSpacing, 1.0 / 64); // Qt keeps 1/64 px
    // QFont::family() only repeats the requested name, while QFontInfo reports the font that was
    // matched, so a silent substitution fails here.
    EXPECT_EQ(QFontInfo(row.style.font).family(), SelkoTypography::fontFamily()) << "the bundled font is used";
  }
}

TEST_F(Typography, figuresAreTabularInEveryWeight) {
  for (const int weight : {400, 600, 700, 800}) {
    QFont font(SelkoTypography::fontFamily());
    font.setPixelSize(20);
    font.setWeight(QFont::Weight(weight));
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QStringLiteral("0"));
    for (const QChar digit : QStringLiteral("123456789"))
      EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), width) << weight << " " << digit.toLatin1();
    // Whole strings are compared too, since kerning between neighbouring ones would not show in
    // the width of a single digit.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("1111")),
                     metrics.horizontalAdvance(QStringLiteral("0000")));
  }
}

} // namespace
} // namespace olvik
