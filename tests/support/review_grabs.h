#pragma once

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace olvik::test {

// The application's fonts, which views under test draw with.
inline void loadBundledFonts() {
  const QDir fonts(QStringLiteral(":/Olvik/assets/fonts"));
  for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}))
    QFontDatabase::addApplicationFont(fonts.filePath(file));
}

// With OLVIK_REVIEW_DIR set (scripts/review-grabs) a grab is saved there as
// NAME.png for a person to look at; grabs are never compared pixel by pixel.
inline void keepReviewGrab(const QImage &image, const QString &name) {
  const QString dir = qEnvironmentVariable("OLVIK_REVIEW_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// The distinct colours on a grid of every `step`-th pixel: a blank or
// half-drawn page has few.
inline int colourCount(const QImage &image, int step = 5) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += step)
    for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

} // namespace olvik::test
