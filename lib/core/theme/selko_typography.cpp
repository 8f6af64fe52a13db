/*
 * Builds the type scale: makeTextStyle turns weight, size, line height and spacing into one
 * TextStyle, and textTheme() fills the roles with it.
 */
#include "core/theme/selko_typography.h"

namespace olvik {

TextStyle makeTextStyle(int weight, double size, double lineHeight, double letterSpacing) {
  QFont font(SelkoTypography::fontFamily());
  // The numbers are already on Qt 6's weight scale, where 400 is Normal, 600 DemiBold and 700
  // Bold.
  font.setWeight(static_cast<QFont::Weight>(weight));
  // Pixel sizes are whole numbers in QFont, so a fractional size is rounded.
  font.setPixelSize(qRound(size));
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  // QFont has no line height to set, so it travels beside the font.
  return {font, lineHeight};
}

SelkoTypography SelkoTypography::textTheme() {
  SelkoTypography t;
  t.displaySmall = makeTextStyle(700, 40, 44, -0.8);
  t.headlineMedium = makeTextStyle(700, 30, 36, -0.5);
  t.headlineSmall = makeTextStyle(700, 22, 28, -0.22);
  t.titleLarge = makeTextStyle(700, 18, 24, -0.1);
  t.titleMedium = makeTextStyle(600, 16, 22);
  t.titleSmall = makeTextStyle(700, 15, 20);
  t.bodyLarge = makeTextStyle(400, 15, 22);
  t.bodyMedium = makeTextStyle(400, 14, 20);
  t.bodySmall = makeTextStyle(400, 13, 18);
  t.labelLarge = makeTextStyle(600, 15, 20);
  t.labelMedium = makeTextStyle(600, 13, 16, 0.1);
  t.labelSmall = makeTextStyle(700, 11, 14, 0.4);
  t.code = makeTextStyle(700, 30, 36, 4);
  return t;
}

} // namespace olvik
