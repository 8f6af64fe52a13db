/*
 * Holds three sources against each other: the icon enum, the package's JSON of code points and the
 * bundled font. An enum value is itself the code point, and packageName turns its key into the
 * name under which the JSON lists it. A renamed icon, a changed number or a glyph absent from the
 * font each fails with the icon's name.
 */
#include "core/theme/lucide.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRawFont>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// "KeyRound" → "key-round", "Trash2" → "trash-2": the icon's name in the package.
QString packageName(const QString &key) {
  // Lower-casing comes last because the first pattern looks for capitals. Both patterns need a
  // character before the match, so "X" gets no hyphen, and only the first digit of a number gets
  // one: "Clock10" gives "clock-10".
  QString name = key;
  name.replace(QRegularExpression(QStringLiteral("(?<=[a-z0-9])([A-Z])")), QStringLiteral("-\\1"));
  name.replace(QRegularExpression(QStringLiteral("(?<=[a-zA-Z])([0-9])")), QStringLiteral("-\\1"));
  return name.toLower();
}

QJsonObject packageCodePoints() {
  QFile file(QStringLiteral(OLVIK_LUCIDE_CODEPOINTS));
  // An unreadable file gives an empty object, which the test reports before it compares anything.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

QRawFont bundledFont() {
  QFile file(QStringLiteral(":/Olvik/assets/fonts/Lucide.ttf"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QRawFont(file.readAll(), 24);
}

TEST(LucideIcons, everyNamedIconHasItsCodePointInThePinnedPackageAndAGlyphInTheBundledFont) {
  const QJsonObject codePoints = packageCodePoints();
  ASSERT_FALSE(codePoints.isEmpty()) << OLVIK_LUCIDE_CODEPOINTS;
  const QRawFont font = bundledFont();
  ASSERT_TRUE(font.isValid());
  const QMetaEnum icons = QMetaEnum::fromType<lucide::Icon>();
  // With few or no keys the loop below would pass having checked next to nothing.
  ASSERT_GT(icons.keyCount(), 20);
  for (int i = 0; i < icons.keyCount(); ++i) {
    const QString name = packageName(QString::fromLatin1(icons.key(i)));
    // A name absent from the package reads as -1, which is no code point.
    EXPECT_EQ(codePoints.value(name).toInt(-1), icons.value(i)) << name.toStdString();
    EXPECT_TRUE(font.supportsCharacter(char32_t(icons.value(i)))) << name.toStdString();
  }
}

TEST(LucideIcons, coversEveryCodePointTheScreensUse) {
  // The code points the screens name: categories, provider marks, swipe and
  // selection actions, tiles and the thread counter.
  const int used[] = {57718, 58531, 57433, 58184, 57854, 0xE088, 0xE153, 57409, 57452, 57453, 57456,
                      57502, 57526, 57553, 57591, 57615, 57645,  57742,  57778, 57855, 58211};
  const QMetaEnum icons = QMetaEnum::fromType<lucide::Icon>();
  for (const int codePoint : used) EXPECT_NE(icons.valueToKey(codePoint), nullptr) << codePoint;
}

TEST(LucideIcons, packageNamesFollowTheIconNames) {
  EXPECT_EQ(packageName(QStringLiteral("KeyRound")), QStringLiteral("key-round"));
  EXPECT_EQ(packageName(QStringLiteral("Trash2")), QStringLiteral("trash-2"));
  EXPECT_EQ(packageName(QStringLiteral("X")), QStringLiteral("x"));
  EXPECT_EQ(packageName(QStringLiteral("MailOpen")), QStringLiteral("mail-open"));
}

} // namespace
} // namespace olvik
