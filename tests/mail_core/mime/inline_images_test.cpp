/*
 * Builds minimal image headers byte by byte and checks the size read from them, the cap that
 * decides whether an inline picture may stay, and the rewriting and scanning of HTML. The headers
 * carry no decodable picture, so the size has to come from the header fields alone. The same PNG
 * builder then supplies the base64 data for the HTML test.
 */
#include "mime/inline_images.h"

#include <QMap>

#include <gtest/gtest.h>

namespace olvik {
namespace {

QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  for (const int v : values) out.append(char(v & 0xFF));
  return out;
}
// The shifted values are not masked here because bytesOf keeps the low eight bits of each one.
QByteArray be32(quint32 v) { return bytesOf({int(v >> 24), int(v >> 16), int(v >> 8), int(v)}); }
QByteArray le16(quint16 v) { return bytesOf({v, v >> 8}); }
QByteArray le32(quint32 v) { return le16(quint16(v)) + le16(quint16(v >> 16)); }

QByteArray png(quint32 width, quint32 height) {
  // Width ends at byte 20 and height at byte 24, which is why the "cut png" row, with 20 bytes,
  // yields no size.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) + QByteArray(40, '\x08');
}

QByteArray jpeg(quint16 width, quint16 height) {
  // SOI, an APP1 segment (EXIF stands here) of 1000 bytes, DQT, SOF2.
  QByteArray b("\xFF\xD8\xFF\xE1", 4);
  // The segment length of 1000 counts its own two bytes, so 998 bytes of filler follow.
  b += char(1000 >> 8);
  b += char(1000 & 0xFF);
  b += QByteArray(998, 'e');
  b += QByteArray("\xFF\xDB\x00\x04\x00\x00", 6);
  // The frame header stores height before width, the reverse of PNG.
  b += QByteArray("\xFF\xC2\x00\x11\x08", 5) + char(height >> 8) + char(height) + char(width >> 8) + char(width);
  return b + QByteArray(20, '\0');
}

TEST(DeclaredImageSize, readsTheSizeEachKindDeclares) {
  // VP8X stores each side minus one in three little-endian bytes: 0x4E1F is 19999, so the side is
  // 20000.
  const QByteArray vp8x = QByteArray("RIFF") + le32(100) + "WEBPVP8X" + le32(10) + QByteArray(4, '\0') +
                          bytesOf({0x1F, 0x4E, 0}) + bytesOf({0x1F, 0x4E, 0});
  const QByteArray bmp = QByteArray("BM") + QByteArray(16, '\0') + le32(640) + le32(quint32(-480));
  // The PNG width of 2^32 - 1 is expected as 2^30, since it would not fit QSize's int. The
  // negative BMP height marks top-down rows and counts as 480. The JPEG cut at 600 ends inside its
  // first segment, before the frame header.
  const struct {
    const char *kind;
    QByteArray bytes;
    std::optional<QSize> size;
  } rows[] = {
      {"png", png(20000, 20000), QSize(20000, 20000)},
      {"png of 2^32-1", png(0xFFFFFFFF, 1), QSize(1 << 30, 1)},
      {"gif", QByteArray("GIF89a") + le16(320) + le16(200) + QByteArray(8, '\0'), QSize(320, 200)},
      {"jpeg after exif", jpeg(4000, 3000), QSize(4000, 3000)},
      {"webp vp8x", vp8x + QByteArray(10, '\0'), QSize(20000, 20000)},
      {"bmp top-down", bmp, QSize(640, 480)},
      {"cut png", png(10, 10).left(20), std::nullopt},
      {"cut jpeg", jpeg(10, 10).left(600), std::nullopt},
      {"text", QByteArray("hello, this is no picture at all"), std::nullopt},
      {"empty", QByteArray(), std::nullopt},
  };
  for (const auto &row : rows) EXPECT_EQ(declaredImageSize(row.bytes), row.size) << row.kind;
}

TEST(InlineImages, onlyAPictureDeclaredLargerThanTheCapIsEmptied) {
  // 4096 by 4096 sits exactly on the cap, and one more column exceeds it.
  EXPECT_TRUE(inlineImageSizeAllowed(png(4096, 4096)));
  EXPECT_FALSE(inlineImageSizeAllowed(png(4097, 4096)));
  EXPECT_FALSE(inlineImageSizeAllowed(png(20000, 20000)));
  EXPECT_TRUE(inlineImageSizeAllowed("not a picture"));

  const QString huge = QString::fromLatin1(png(20000, 20000).toBase64());
  const QString small = QString::fromLatin1(png(16, 16).toBase64());
  QString wrapped = huge;
  // A line break inside the base64 must not hide the size.
  wrapped.insert(20, QStringLiteral("\r\n "));
  const QString html = QStringLiteral("<img src=\"data:image/png;base64,%1\"><img src='DATA:IMAGE/PNG;BASE64,%2'>"
                                      "<p>data:image/png;base64, текст</p><img src=\"data:image/png;base64,%3\">")
                           .arg(huge, small, wrapped);
  // Only the address is emptied; the tags, the small picture and the look-alike text in the
  // paragraph stay unchanged.
  EXPECT_EQ(withoutOversizedDataImages(html), QStringLiteral("<img src=\"data:,\"><img src='DATA:IMAGE/PNG;BASE64,%1'>"
                                                             "<p>data:image/png;base64, текст</p><img src=\"data:,\">")
                                                  .arg(small));
  EXPECT_EQ(withoutOversizedDataImages(QStringLiteral("<p>без картинок</p>")), QStringLiteral("<p>без картинок</p>"));
}

TEST(InlineImages, referencedContentIdsAreEachNamedOnceInTheOrderOfFirstUse) {
  const struct {
    const char *html;
    QStringList ids;
  } cases[] = {
      {"<p>без картинок</p>", {}},
      {"<img src=\"cid:b@x\"><img src='CID:a@x'><img src=cid:b@x>", {"b@x", "a@x"}},
      {"<div style=\"background:url(cid:bg@x)\">cid:text@x and</div>", {"bg@x", "text@x"}},
      {"<img src=\"cid:\">", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(referencedContentIds(QString::fromUtf8(c.html)), c.ids) << c.html;

  // A thousand uses of one id still give a single entry.
  QString many;
  for (int i = 0; i < 1000; ++i) many += QStringLiteral("<img src=\"cid:logo@x\">");
  EXPECT_EQ(referencedContentIds(many), QStringList{"logo@x"});
}

} // namespace
} // namespace olvik
