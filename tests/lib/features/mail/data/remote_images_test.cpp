/*
 * Tests three functions that deal with pictures in a mail: one lists the remote addresses in its
 * HTML, one tells an image type from the first bytes, and one puts other sources in place of given
 * addresses. The listing gives addresses trimmed and with entities decoded, and the replacing
 * looks them up in that same decoded form, so a listed address can serve as a key of the map.
 */
#include "features/mail/data/remote_images.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

// The scheme is matched in any letter case but the address keeps its own spelling. The last image
// shows the clean-up: the outer spaces go and "&amp;" becomes "&". Sources that are cid:, data: or
// relative are left out, and the repeated first address is listed once.
TEST(RemoteImageUrls, listsRemoteSourcesOnceInOrder) {
  const QString html =
      QStringLiteral("<p><img src=\"https://a.example/1.png\" alt=x>"
                     "<IMG SRC='HTTPS://B.example/Two.PNG'>"
                     "<img src=http://c.example/3.gif width=300>"
                     "<img src=\"https://a.example/1.png\">"
                     "<img src=\"cid:part1@x\"><img src=\"data:image/png;base64,AAAA\"><img src=\"/relative.png\">"
                     "<img alt=\"none\">"
                     "<img src=\" https://d.example/q?a=1&amp;b=2 \">");
  EXPECT_EQ(remoteImageUrls(html),
            (QStringList{QStringLiteral("https://a.example/1.png"), QStringLiteral("HTTPS://B.example/Two.PNG"),
                         QStringLiteral("http://c.example/3.gif"), QStringLiteral("https://d.example/q?a=1&b=2")}));
}

// A width or height of 0 or 1 is enough by itself, however it is quoted, spaced or given in px.
TEST(RemoteImageUrls, skipsTrackingPixels) {
  const QString pixels[] = {
      QStringLiteral("<img width=1 height=1 src=\"https://t.example/p.gif\">"),
      QStringLiteral("<img src=\"https://t.example/p.gif\" width=\"0\">"),
      QStringLiteral("<img src='https://t.example/p.gif' HEIGHT = '1px'>"),
      QStringLiteral("<img src=https://t.example/p.gif width=1/>"),
      QStringLiteral("<img src=https://t.example/p.gif height=0>"),
  };
  for (const QString &tag : pixels) EXPECT_TRUE(remoteImageUrls(tag).isEmpty()) << tag.toStdString();
  // "10" must not be taken for "1", and data-width must not be taken for width.
  const QString kept[] = {
      QStringLiteral("<img width=10 src=\"https://t.example/p.gif\">"),
      QStringLiteral("<img src=\"https://t.example/p.gif\" data-width=\"100\" height=\"12px\">"),
  };
  for (const QString &tag : kept) EXPECT_EQ(remoteImageUrls(tag).size(), 1) << tag.toStdString();
}

TEST(ImageType, recognisesSignatures) {
  // Arrays with zero bytes are given an explicit length, because without one QByteArray would stop
  // at the first zero. A RIFF file counts as an image only if "WEBP" follows the four size bytes,
  // so "WAVE" gives no type. The SVG tag is found after an XML header but not after 600 spaces, so
  // the search covers only the beginning.
  const struct {
    QByteArray bytes;
    std::optional<QString> type;
  } cases[] = {
      {QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("image/png")},
      {QByteArray("\xFF\xD8\xFF\xE0", 4), QStringLiteral("image/jpeg")},
      {QByteArray("GIF89a"), QStringLiteral("image/gif")},
      {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), QStringLiteral("image/webp")},
      {QByteArray("RIFF\0\0\0\0WAVE", 12), std::nullopt},
      {QByteArray("\0\0\0\x1c"
                  "ftypavif",
                  12),
       QStringLiteral("image/avif")},
      {QByteArray("BM...."), QStringLiteral("image/bmp")},
      {QByteArray("\0\0\1\0\1\0", 6), QStringLiteral("image/x-icon")},
      {QByteArray("<?xml version=\"1.0\"?><SVG xmlns=\"...\">"), QStringLiteral("image/svg+xml")},
      {QByteArray(600, ' ') + "<svg>", std::nullopt},
      {QByteArray("<!DOCTYPE html><html><body>Not found</body></html>"), std::nullopt},
      {QByteArray("\x89PN", 3), std::nullopt},
      {QByteArray("B"), std::nullopt},
      {QByteArray(), std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(imageType(c.bytes), c.type) << c.bytes.toHex().toStdString();
}

TEST(ReplaceImageUrls, rewritesMappedSourcesOfTheCleanedMailWithoutSrcset) {
  const QString html = QStringLiteral(
      "<div><img class=a src='https://x.example/1.png?a=1&amp;b=2' srcset=\"https://x.example/1@2x.png 2x\" "
      "alt=\"one\"> <img src=https://x.example/2.png srcset=a.png> "
      "<img width=1 src=\"https://x.example/3.png\"></div>");
  // The keys hold a plain "&" although the mail writes "&amp;", since sources are compared after
  // decoding. The address 2.png has no entry and keeps its source.
  const QHash<QString, QString> map{
      {QStringLiteral("https://x.example/1.png?a=1&b=2"), QStringLiteral("data:image/png;base64,QQ==")},
      {QStringLiteral("https://x.example/3.png"), QStringLiteral("data:image/png;base64,Qw==")}};
  // The image of width 1 is replaced as well: the skipping of tiny images belongs to the listing,
  // not to this function. The srcset goes even where the source stays.
  EXPECT_EQ(replaceImageUrls(html, map),
            QStringLiteral(
                "<div><img class=\"a\" src=\"data:image/png;base64,QQ==\" alt=\"one\"> "
                "<img src=\"https://x.example/2.png\"> <img width=\"1\" src=\"data:image/png;base64,Qw==\"></div>"));
  // What it gives is the cleaned mail, whether or not a source changes.
  EXPECT_EQ(
      replaceImageUrls(html + QStringLiteral("<script>x</script>"), {}),
      QStringLiteral("<div><img class=\"a\" src=\"https://x.example/1.png?a=1&amp;b=2\" alt=\"one\"> "
                     "<img src=\"https://x.example/2.png\"> <img width=\"1\" src=\"https://x.example/3.png\"></div>"));
}

} // namespace
} // namespace olvik
