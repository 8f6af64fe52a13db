/*
 * Builds the light and dark sets of Material 3 colour roles from hex literals, and blends two sets
 * or two single colours. A blend of sets goes through lerpColorMembers, which walks the gadget's
 * properties and calls lerpColor for each. A role therefore takes part only if it is declared as a
 * Q_PROPERTY besides being a member, and it needs a value in both light() and dark().
 */
#include "core/theme/selko_color_scheme.h"

#include "core/theme/gadget_lerp.h"

namespace olvik {

namespace {

// The QColor constructor ignores the alpha bits of a QRgb, so a six-digit value comes out opaque.
QColor rgb(QRgb value) { return QColor(value); }

QColor rgba(QRgb value, int alpha) {
  QColor colour(value);
  colour.setAlpha(alpha);
  return colour;
}

} // namespace

SelkoColorScheme SelkoColorScheme::light() {
  SelkoColorScheme s;
  s.primary = s.secondary = rgb(0x5048E5);
  s.onPrimary = s.onSecondary = rgb(0xFFFFFF);
  s.primaryContainer = s.secondaryContainer = rgb(0xEEF0FF);
  s.onPrimaryContainer = s.onSecondaryContainer = rgb(0x3732A3);
  s.tertiary = rgb(0xDB8B0B);
  s.onTertiary = rgb(0x0E111B);
  s.tertiaryContainer = rgb(0xFFF8EB);
  s.onTertiaryContainer = rgb(0x6B3E0C);
  s.error = rgb(0xC6372F);
  s.onError = rgb(0xFFFFFF);
  s.errorContainer = rgb(0xFFF3F2);
  s.onErrorContainer = rgb(0x882722);
  s.surface = rgb(0xF6F7FA);
  s.onSurface = rgb(0x1E2333);
  s.surfaceContainerLowest = rgb(0xFFFFFF);
  s.surfaceContainerLow = rgb(0xFFFFFF);
  s.surfaceContainer = rgb(0xF7F8FB);
  s.surfaceContainerHigh = rgb(0xEFF1F6);
  s.surfaceContainerHighest = rgb(0xE1E4EC);
  s.onSurfaceVariant = rgb(0x474E5F);
  s.outline = rgb(0xC9CEDA);
  s.outlineVariant = rgb(0xE1E4EC);
  s.shadow = rgb(0x0E111B);
  // Alpha runs from 0 to 255, so 122 is about 48 percent opacity; the dark theme uses 163, about
  // 64 percent.
  s.scrim = rgba(0x0E111B, 122);
  s.inverseSurface = rgb(0x1E2333);
  s.onInverseSurface = rgb(0xEFF1F6);
  s.inversePrimary = rgb(0xA5A9FC);
  return s;
}

SelkoColorScheme SelkoColorScheme::dark() {
  SelkoColorScheme s;
  s.primary = s.secondary = rgb(0x8183F8);
  s.onPrimary = s.onSecondary = rgb(0x0E111B);
  s.primaryContainer = s.secondaryContainer = rgb(0x23224A);
  s.onPrimaryContainer = s.onSecondaryContainer = rgb(0xC7CBFE);
  s.tertiary = rgb(0xF5A524);
  s.onTertiary = rgb(0x0E111B);
  s.tertiaryContainer = rgb(0x33260F);
  s.onTertiaryContainer = rgb(0xFFD98A);
  s.error = rgb(0xF2817A);
  s.onError = rgb(0x0E111B);
  s.errorContainer = rgb(0x3A0B09);
  s.onErrorContainer = rgb(0xFFCDC9);
  s.surface = rgb(0x0D1018);
  s.onSurface = rgb(0xEFF1F6);
  s.surfaceContainerLowest = rgb(0x0D1018);
  s.surfaceContainerLow = rgb(0x151923);
  s.surfaceContainer = rgb(0x1C212D);
  s.surfaceContainerHigh = rgb(0x252B38);
  s.surfaceContainerHighest = rgb(0x303746);
  s.onSurfaceVariant = rgb(0xC9CEDA);
  s.outline = rgb(0x303746);
  s.outlineVariant = rgb(0x252B38);
  s.shadow = rgb(0x000000);
  s.scrim = rgba(0x000000, 163);
  s.inverseSurface = rgb(0xEFF1F6);
  s.onInverseSurface = rgb(0x1E2333);
  s.inversePrimary = rgb(0x433BCA);
  return s;
}

SelkoColorScheme SelkoColorScheme::lerp(const SelkoColorScheme &other, double t) const {
  return lerpColorMembers(*this, other, t);
}

// The four channels move independently and are not premultiplied by alpha: from opaque white to
// transparent black, t = 0.5 gives a mid grey at half opacity. Converting to RGB first lets
// colours stored in another model, such as HSV, be mixed channel by channel.
QColor lerpColor(const QColor &a, const QColor &b, double t) {
  const QColor from = a.toRgb();
  const QColor to = b.toRgb();
  auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                          mix(from.alphaF(), to.alphaF()));
}

} // namespace olvik
