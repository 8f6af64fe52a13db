/*
 * Supplies the light and dark design tokens, picks avatar and category colours from them, and
 * blends one set into another. SelkoTokens::lerp leaves the plain colours to the property walk in
 * lerpColorMembers and then handles the nested gadgets and lists by hand, since that walk skips
 * them. The values hold no shared state, so each blend returns a new set and leaves its two inputs
 * unchanged.
 */
#include "core/theme/selko_tokens.h"

#include "core/theme/gadget_lerp.h"

#include <algorithm>

namespace olvik {

namespace {

QColor rgb(QRgb value) { return QColor(value); }

QColor inkAlpha(int alpha) {
  QColor colour(0x0E111B);
  colour.setAlpha(alpha);
  return colour;
}

CategoryColors categoryOf(QRgb accent, QRgb container, QRgb onContainer) {
  return {rgb(accent), rgb(container), rgb(onContainer)};
}

AvatarColors pair(QRgb background, QRgb foreground) { return {rgb(background), rgb(foreground)}; }

} // namespace

CategoryColors CategoryColors::lerp(const CategoryColors &other, double t) const {
  return lerpColorMembers(*this, other, t);
}

AvatarColors AvatarColors::lerp(const AvatarColors &other, double t) const { return lerpColorMembers(*this, other, t); }

// The colour keeps its alpha, so the shadow disappears by shrinking to nothing, not by turning
// transparent.
BoxShadow BoxShadow::scaled(double factor) const {
  return {color, offsetX * factor, offsetY * factor, blur * factor, spread * factor};
}

// The result is as long as the longer list, even at t = 1, where surplus shadows of `from` remain
// as entries of zero size. Theme replaces the blend with the exact target at the end, which drops
// them.
QList<BoxShadow> lerpShadows(const QList<BoxShadow> &from, const QList<BoxShadow> &to, double t) {
  const qsizetype common = std::min(from.size(), to.size());
  QList<BoxShadow> result;
  for (qsizetype i = 0; i < common; ++i) {
    const BoxShadow &a = from[i];
    const BoxShadow &b = to[i];
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    result.append({lerpColor(a.color, b.color, t), mix(a.offsetX, b.offsetX), mix(a.offsetY, b.offsetY),
                   mix(a.blur, b.blur), mix(a.spread, b.spread)});
  }
  // At most one of these two loops runs, for the longer list. With light's second card shadow and
  // an empty target, t = 0.25 scales by 0.75: offset 6 becomes 4.5, blur 20 becomes 15 and spread
  // -10 becomes -7.5.
  for (qsizetype i = common; i < from.size(); ++i) result.append(from[i].scaled(1.0 - t));
  for (qsizetype i = common; i < to.size(); ++i) result.append(to[i].scaled(t));
  return result;
}

SelkoTokens SelkoTokens::light() {
  SelkoTokens k;
  k.textMuted = rgb(0x5F6779);
  k.textFaint = rgb(0xA0A7B8);
  k.link = rgb(0x433BCA);
  k.inputBorder = rgb(0x7C8496);
  k.focusBorder = rgb(0x6563F1);
  k.success = rgb(0x138755);
  k.warning = rgb(0xF5A524);
  k.ink = rgb(0x0E111B);
  // In both themes important repeats the primary colours of SelkoColorScheme and codes the
  // tertiary ones, so changing one side alone makes them drift apart.
  k.important = categoryOf(0x5048E5, 0xEEF0FF, 0x3732A3);
  k.codes = categoryOf(0xDB8B0B, 0xFFF8EB, 0x6B3E0C);
  k.notifications = categoryOf(0x0F95BA, 0xEBFAFD, 0x124C63);
  k.newsletters = categoryOf(0xEC3B6E, 0xFFF1F4, 0x8F1540);
  k.spam = categoryOf(0xE2534B, 0xFFF3F2, 0x882722);
  // Both themes list eight pairs in matching order, because avatarIndex picks by position;
  // reordering or resizing one list would give a key different pairs in the two themes.
  k.avatars = {pair(0xE0E3FF, 0x3732A3), pair(0xCFF2FA, 0x124C63), pair(0xFFE2E9, 0x8F1540), pair(0xFFEDC7, 0x6B3E0C),
               pair(0xDDF5E7, 0x0F6B45), pair(0xEDE4FF, 0x5B3BA8), pair(0xFFE8D9, 0x9A4316), pair(0xE1E4EC, 0x30364A)};
  k.paper = rgb(0xFFFFFF);
  k.paperBorder = rgb(0xE1E4EC);
  k.brand = rgb(0x5048E5);
  k.positive = rgb(0x138755);
  k.danger = rgb(0xC6372F);
  k.gradient = {rgb(0x6563F1), rgb(0x433BCA)};
  k.cardShadow = {{inkAlpha(10), 0, 1, 2, 0}, {inkAlpha(26), 0, 6, 20, -10}};
  // The negative vertical offsets cast this shadow upwards, unlike the card shadow.
  k.barShadow = {{inkAlpha(10), 0, -1, 0, 0}, {inkAlpha(36), 0, -8, 24, -12}};
  k.softShadow = {{inkAlpha(8), 0, 1, 4, 0}};
  return k;
}

SelkoTokens SelkoTokens::dark() {
  SelkoTokens k;
  k.textMuted = rgb(0xA0A7B8);
  k.textFaint = rgb(0x5F6779);
  k.link = rgb(0xA5A9FC);
  k.inputBorder = rgb(0x5F6779);
  k.focusBorder = rgb(0x8183F8);
  k.success = rgb(0x4CC38A);
  k.warning = rgb(0xF5A524);
  k.ink = rgb(0x0E111B);
  k.important = categoryOf(0x8183F8, 0x23224A, 0xC7CBFE);
  k.codes = categoryOf(0xF5A524, 0x33260F, 0xFFD98A);
  k.notifications = categoryOf(0x2BB2D6, 0x0E2B38, 0xA0E3F3);
  k.newsletters = categoryOf(0xF96890, 0x3A1424, 0xFFC9D7);
  k.spam = categoryOf(0xF2817A, 0x3A1513, 0xFFCDC9);
  k.avatars = {pair(0x2B2A5E, 0xC7CBFE), pair(0x103545, 0xA0E3F3), pair(0x451A2C, 0xFFC9D7), pair(0x3D2D10, 0xFFD98A),
               pair(0x14382A, 0xA8E8C6), pair(0x33275A, 0xD7C8FF), pair(0x45271A, 0xFFCDAE), pair(0x30364A, 0xE1E4EC)};
  k.paper = rgb(0xFFFFFF);
  // Transparent black: on the way from light's border, the colour darkens while its alpha falls.
  k.paperBorder = QColor(Qt::transparent);
  k.brand = rgb(0x6563F1);
  k.positive = rgb(0x22A66B);
  k.danger = rgb(0xE2534B);
  k.gradient = {rgb(0x6563F1), rgb(0x3732A3)};
  // The shadow lists stay empty here, so lerpShadows shrinks light's shadows away when switching
  // to dark and grows them in when switching back.
  return k;
}

int SelkoTokens::avatarIndex(const QString &key, qsizetype paletteSize) {
  if (paletteSize <= 0) return 0;
  quint32 h = 0;
  // Lowercasing makes letter case irrelevant, and the mask keeps the hash within 31 bits, so it
  // stays non-negative as an int. For "ab" the steps are 97, then 97 * 31 + 98 = 3105, and 3105 %
  // 8 = 1.
  for (const QChar unit : key.toLower()) h = (h * 31u + unit.unicode()) & 0x7FFFFFFFu;
  return static_cast<int>(h % static_cast<quint32>(paletteSize));
}

AvatarColors SelkoTokens::avatarFor(const QString &key) const {
  if (avatars.isEmpty()) return {};
  return avatars[avatarIndex(key, avatars.size())];
}

CategoryColors SelkoTokens::category(MailCategory category) const {
  switch (category) {
  // Important leaves the switch for the final return, which also catches a value outside the enum.
  case MailCategory::important: break;
  case MailCategory::codes: return codes;
  case MailCategory::notifications: return notifications;
  case MailCategory::newsletters: return newsletters;
  case MailCategory::spam: return spam;
  }
  return important;
}

SelkoTokens SelkoTokens::lerp(const SelkoTokens &other, double t) const {
  // This starts as a copy of this set with only the QColor properties blended. A new member of
  // another type needs its own line below, or it stays at the old theme's value until the blend
  // ends.
  SelkoTokens result = lerpColorMembers(*this, other, t);
  result.important = important.lerp(other.important, t);
  result.codes = codes.lerp(other.codes, t);
  result.notifications = notifications.lerp(other.notifications, t);
  result.newsletters = newsletters.lerp(other.newsletters, t);
  result.spam = spam.lerp(other.spam, t);
  for (qsizetype i = 0; i < result.avatars.size() && i < other.avatars.size(); ++i)
    result.avatars[i] = avatars[i].lerp(other.avatars[i], t);
  for (qsizetype i = 0; i < result.gradient.size() && i < other.gradient.size(); ++i)
    result.gradient[i] = lerpColor(gradient[i], other.gradient[i], t);
  result.cardShadow = lerpShadows(cardShadow, other.cardShadow, t);
  result.barShadow = lerpShadows(barShadow, other.barShadow, t);
  result.softShadow = lerpShadows(softShadow, other.softShadow, t);
  return result;
}

} // namespace olvik
