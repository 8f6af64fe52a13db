#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

namespace olvik {

// One role of the type scale: the font (Manrope, weight, pixel size, letter
// spacing) and the line height in pixels, which text views set as a fixed height.
struct TextStyle {
  Q_GADGET
  Q_PROPERTY(QFont font MEMBER font)
  Q_PROPERTY(double lineHeight MEMBER lineHeight)

public:
  QFont font;
  double lineHeight = 0;

  bool operator==(const TextStyle &) const = default;
};

// The type scale in Manrope with tabular figures; QML reads it as `Theme.text` (`Theme.text.titleLarge`).
struct SelkoTypography {
  Q_GADGET
  Q_PROPERTY(olvik::TextStyle displaySmall MEMBER displaySmall)
  Q_PROPERTY(olvik::TextStyle headlineMedium MEMBER headlineMedium)
  Q_PROPERTY(olvik::TextStyle headlineSmall MEMBER headlineSmall)
  Q_PROPERTY(olvik::TextStyle titleLarge MEMBER titleLarge)
  Q_PROPERTY(olvik::TextStyle titleMedium MEMBER titleMedium)
  Q_PROPERTY(olvik::TextStyle titleSmall MEMBER titleSmall)
  Q_PROPERTY(olvik::TextStyle bodyLarge MEMBER bodyLarge)
  Q_PROPERTY(olvik::TextStyle bodyMedium MEMBER bodyMedium)
  Q_PROPERTY(olvik::TextStyle bodySmall MEMBER bodySmall)
  Q_PROPERTY(olvik::TextStyle labelLarge MEMBER labelLarge)
  Q_PROPERTY(olvik::TextStyle labelMedium MEMBER labelMedium)
  Q_PROPERTY(olvik::TextStyle labelSmall MEMBER labelSmall)
  Q_PROPERTY(olvik::TextStyle code MEMBER code)

public:
  TextStyle displaySmall, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;
  // Verification codes (the fresh-codes card, the reader's code card).
  TextStyle code;

  static SelkoTypography textTheme();
  // Manrope, as bundled with tabular figures (the family name of the bundled copy).
  static QString fontFamily() { return QStringLiteral("Olvik Manrope"); }

  bool operator==(const SelkoTypography &) const = default;
};

// Builds one style: Manrope at `weight`, `size` px, line height `lineHeight` px.
TextStyle makeTextStyle(int weight, double size, double lineHeight, double letterSpacing = 0);

} // namespace olvik

Q_DECLARE_METATYPE(olvik::TextStyle)
