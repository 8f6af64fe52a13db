/*
 * Pins down the themes' values: the avatar pair chosen for an address, the blend between light and
 * dark, the colour roles, and the label, icon and colours of each mail category. Most expectations
 * are literal numbers, so a deliberate change of palette has to be made here as well. The avatar
 * index depends on the key alone, which is why both themes give a sender the pair at the same
 * place.
 */
#include "core/theme/categories.h"
#include "core/theme/selko_theme.h"

#include <QMetaProperty>

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(SelkoTokens, avatarForIgnoresLetterCaseAndGivesTheSamePairInBothThemes) {
  const SelkoTokens light = SelkoTokens::light();
  const SelkoTokens dark = SelkoTokens::dark();
  EXPECT_EQ(light.avatarFor(QStringLiteral("Anna.Petrova@Example.RU")),
            light.avatarFor(QStringLiteral("anna.petrova@example.ru")));
  for (const QString &key : {QStringLiteral("boris@mail.ru"), QStringLiteral("ИВАН@почта.рф"), QString()}) {
    // The 8 must match the length of the palette. An empty key hashes to 0 and takes the first
    // pair.
    const int index = SelkoTokens::avatarIndex(key, 8);
    EXPECT_EQ(light.avatarFor(key), light.avatars[index]);
    EXPECT_EQ(dark.avatarFor(key), dark.avatars[index]);
  }
}

TEST(SelkoTokens, avatarIndexIsTheLow31BitsOfTheStringHashModuloThePalette) {
  // As 8 divides 2^31 and 31 is -1 modulo 8, an index can be checked by hand: each step is the
  // unit minus the last result, modulo 8. For "gmail" that gives 7, 6, 3, 6, 6.
  struct Row {
    QString key;
    int index;
  };
  // Worked by hand: h = (h * 31 + unit) mod 2^31 over the lower-cased UTF-16 units.
  const Row rows[] = {
      {QString(), 0},
      {QStringLiteral("a"), 97 % 8},
      {QStringLiteral("AB"), (97 * 31 + 98) % 8},
      // Long enough that h * 31 leaves 32 bits: only the low 31 bits remain.
      {QStringLiteral("gmail"), 6},
      {QStringLiteral("a.very.long.address.that.overflows@example.com"), 0},
  };
  // Keeping 31 bits leaves the hash non-negative, so the remainder is a valid index and never
  // below zero.
  for (const Row &row : rows) EXPECT_EQ(SelkoTokens::avatarIndex(row.key, 8), row.index) << row.key.toStdString();
}

TEST(SelkoTokens, lerpGivesEitherEndAtZeroAndOne) {
  const SelkoTheme light = SelkoTheme::light();
  const SelkoTheme dark = SelkoTheme::dark();
  // The blend runs from the object the call is made on, at 0, to the argument, at 1; swapped ends
  // would fail here.
  EXPECT_EQ(light.lerp(dark, 0), light);
  const SelkoTheme end = light.lerp(dark, 1);
  EXPECT_EQ(end.colors, dark.colors);
  EXPECT_EQ(end.tokens.avatars, dark.tokens.avatars);
  EXPECT_EQ(end.tokens.important, dark.tokens.important);
  EXPECT_EQ(end.tokens.textMuted, dark.tokens.textMuted);
}

TEST(SelkoTokens, lerpBlendsEveryColourAndFadesShadowsWithoutPartner) {
  const SelkoTokens light = SelkoTokens::light();
  const SelkoTokens half = light.lerp(SelkoTokens::dark(), 0.5);
  // textMuted and textFaint swap between the themes: halfway both are the mean.
  EXPECT_EQ(half.textMuted.rgb(), half.textFaint.rgb());
  // Red goes from 219 to 245, so halfway is 232, about 0.91. The tolerance of 0.01 leaves room for
  // rounding to 8-bit steps of about 0.004.
  EXPECT_NEAR(half.codes.accent.redF(), (QColor(0xDB8B0B).redF() + QColor(0xF5A524).redF()) / 2, 0.01);
  EXPECT_NEAR(half.avatars[7].background.greenF(), (QColor(0xE1E4EC).greenF() + QColor(0x30364A).greenF()) / 2, 0.01);
  // The size is asserted first because the lines below index the second shadow.
  ASSERT_EQ(half.cardShadow.size(), 2);
  EXPECT_DOUBLE_EQ(half.cardShadow[1].blur, 10);
  EXPECT_DOUBLE_EQ(half.cardShadow[1].spread, -5);
  EXPECT_DOUBLE_EQ(half.cardShadow[1].offsetY, 3);
  // value(1) stays within bounds even if the blended list is shorter, which plain indexing would
  // not.
  EXPECT_DOUBLE_EQ(light.lerp(SelkoTokens::dark(), 1).barShadow.value(1).blur, 0);
  // And the other way round, shadows grow in.
  EXPECT_DOUBLE_EQ(SelkoTokens::dark().lerp(light, 0.25).softShadow.value(0).blur, 1);
}

TEST(SelkoColorScheme, carriesTheRolesOfBothThemes) {
  const SelkoColorScheme light = SelkoColorScheme::light();
  const SelkoColorScheme dark = SelkoColorScheme::dark();
  EXPECT_EQ(light.primary, QColor(0x5048E5));
  EXPECT_EQ(light.secondary, light.primary);
  // A colour made from a bare 0xRRGGBB number is opaque, so the scrims spell out their alpha: 122
  // of 255 is about 48 percent, and 163 below about 64.
  EXPECT_EQ(light.scrim, QColor::fromRgb(0x0E, 0x11, 0x1B, 122));
  EXPECT_EQ(dark.surface, QColor(0x0D1018));
  EXPECT_EQ(dark.scrim, QColor::fromRgb(0, 0, 0, 163));
  EXPECT_EQ(dark.inversePrimary, QColor(0x433BCA));
  // Every role is set in both themes.
  const QMetaObject &meta = SelkoColorScheme::staticMetaObject;
  // Walking the meta-object takes in a newly declared role without a change here. A QColor that
  // was never assigned is invalid, so a role forgotten in either theme fails under its own name.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    EXPECT_TRUE(meta.property(i).readOnGadget(&light).value<QColor>().isValid()) << meta.property(i).name();
    EXPECT_TRUE(meta.property(i).readOnGadget(&dark).value<QColor>().isValid()) << meta.property(i).name();
  }
}

TEST(MailCategories, haveTheSameLabelIconAndColoursEverywhere) {
  struct Row {
    MailCategory category;
    const char *label;
    int icon;
    QRgb lightAccent;
    QRgb darkContainer;
  };
  const Row rows[] = {
      {MailCategory::important, "Важное", 57718, 0x5048E5, 0x23224A},
      {MailCategory::codes, "Коды", 58531, 0xDB8B0B, 0x33260F},
      {MailCategory::notifications, "Сервисы", 57433, 0x0F95BA, 0x0E2B38},
      {MailCategory::newsletters, "Рассылки", 58184, 0xEC3B6E, 0x3A1424},
      {MailCategory::spam, "Спам", 57854, 0xE2534B, 0x3A1513},
  };
  const SelkoTokens light = SelkoTokens::light();
  const SelkoTokens dark = SelkoTokens::dark();
  for (const Row &row : rows) {
    EXPECT_EQ(categoryLabel(row.category), QString::fromUtf8(row.label));
    EXPECT_EQ(int(categoryIcon(row.category)), row.icon);
    EXPECT_EQ(light.category(row.category).accent, QColor(row.lightAccent));
    EXPECT_EQ(dark.category(row.category).container, QColor(row.darkContainer));
    // The stored name must lead back to the same category, so wireName and categoryForDrawing have
    // to change together.
    EXPECT_EQ(categoryForDrawing(wireName(row.category)), row.category);
  }
  // A name that is not known is drawn as important rather than refused.
  EXPECT_EQ(categoryForDrawing(u"unknown"), MailCategory::important);
  // The lists are compared in order, so moving a category fails as much as dropping one.
  EXPECT_EQ(Categories::all(),
            (QStringList{QStringLiteral("important"), QStringLiteral("codes"), QStringLiteral("notifications"),
                         QStringLiteral("newsletters"), QStringLiteral("spam")}));
}

} // namespace
} // namespace olvik
