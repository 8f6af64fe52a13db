/*
 * Makes QR codes with renderQr(), spoils them the way a camera might, and expects decodeQrCodes()
 * to return the same link, which RelayPairing::parseLink must then take apart. The image helpers
 * place every code on a grey page before turning, scaling or adding noise. The pipeline tests feed
 * QrScanPipeline through a video sink or with offerImage() and follow it by its signals. Decoding
 * there is asynchronous and a busy pipeline drops frames, so a test that needs each frame read
 * must wait for frameDone before it sends the next.
 */
#include "features/pairing/data/qr_codes.h"

#include "features/pairing/data/qr_scan_pipeline.h"
#include "relay/relay_pairing.h"
#include "support/wait_until.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace olvik {
namespace {

const QString kLink = QStringLiteral("https://relay.olvik.app/pair?id=pairing-42&c=k7Q2-xZ9p");

// The code placed on a larger grey page, as a camera sees a screen.
QImage onPage(const QImage &code, int side = 640) {
  QImage page(side, side, QImage::Format_RGB32);
  page.fill(QColor(200, 200, 200));
  QPainter painter(&page);
  painter.drawImage((side - code.width()) / 2, (side - code.height()) / 2, code);
  return page;
}

QImage rotated(const QImage &image, qreal degrees) {
  // The larger page leaves room around the code, so a tilt does not push its corners out of the
  // picture.
  QImage page = onPage(image, 900);
  QImage turned(page.size(), QImage::Format_RGB32);
  // Same grey as the page, so the corners that the turned page leaves bare show no false edge.
  turned.fill(QColor(200, 200, 200));
  QPainter painter(&turned);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Painter transforms reach a point in reverse order: the centre (450, 450) is moved to the
  // origin, turned there and moved back. Without the two shifts the page would swing around its
  // top left corner.
  painter.translate(page.width() / 2.0, page.height() / 2.0);
  painter.rotate(degrees);
  painter.translate(-page.width() / 2.0, -page.height() / 2.0);
  painter.drawImage(0, 0, page);
  return turned;
}

QImage scaled(const QImage &image, qreal factor) {
  // The page grows with the code and leaves at least 20 pixels on each side: 300 pixels at factor
  // 2.5 become 750 on a page of 790, while small results stay on 640.
  return onPage(image.scaled(int(image.width() * factor), int(image.height() * factor), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation),
                std::max(640, int(image.width() * factor) + 40));
}

// Every pixel moved by up to ±amount grey levels, seeded so a failure repeats.
QImage noisy(const QImage &image, int amount) {
  QImage out = onPage(image).convertToFormat(QImage::Format_RGB32);
  QRandomGenerator random(41);
  for (int y = 0; y < out.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // bounded() excludes its upper limit, so an amount of 60 draws 0 to 120 and gives a shift of
      // -60 to 60.
      const int delta = int(random.bounded(2 * amount + 1)) - amount;
      // Without the clamp a light pixel could pass 255 and spill over into the neighbouring colour
      // channel.
      const int grey = std::clamp(qGray(line[x]) + delta, 0, 255);
      line[x] = qRgb(grey, grey, grey);
    }
  }
  return out;
}

// One way of photographing the code. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct Shot {
  const char *name;
  std::function<QImage(const QImage &)> take;
};

class QrRoundTripTest : public ::testing::TestWithParam<Shot> {};

TEST_P(QrRoundTripTest, readsBackTheLinkItWasMadeOf) {
  const QImage code = renderQr(kLink, 6);
  ASSERT_FALSE(code.isNull());
  const QStringList texts = decodeQrCodes(GetParam().take(code));
  // Exactly one: a code reported twice, or a false find in the noise, fails as well.
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts.first(), kLink);
  EXPECT_EQ(RelayPairing::parseLink(texts.first(), QUrl(QStringLiteral("https://relay.olvik.app"))),
            (RelayPairingLink{QStringLiteral("pairing-42"), QStringLiteral("k7Q2-xZ9p")}));
}

// The turns cover upright, sideways, upside down and a slant off the pixel grid; the sizes run
// from 0.55 to 2.5 times the rendered code.
INSTANTIATE_TEST_SUITE_P(Shots, QrRoundTripTest,
                         ::testing::Values(Shot{"straight", [](const QImage &c) { return onPage(c); }},
                                           Shot{"quarterTurn", [](const QImage &c) { return rotated(c, 90); }},
                                           Shot{"upsideDown", [](const QImage &c) { return rotated(c, 180); }},
                                           Shot{"tilted", [](const QImage &c) { return rotated(c, 17); }},
                                           Shot{"small", [](const QImage &c) { return scaled(c, 0.55); }},
                                           Shot{"large", [](const QImage &c) { return scaled(c, 2.5); }},
                                           Shot{"noisy", [](const QImage &c) { return noisy(c, 60); }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QrCodesTest, encodesAtLevelLWithTheSmallestVersion) {
  // 54 bytes are one more than version 3 holds at level L: version 4, 33 modules.
  EXPECT_EQ(encodeQr(kLink).size, 33);
  // A symbol is 17 + 4 × version modules wide: version 1 gives 21, the smallest there is, and
  // version 4 gives the 33 above.
  EXPECT_EQ(encodeQr(QStringLiteral("x")).size, 21);
}

TEST(QrCodesTest, findsNothingInAnImageWithoutACode) {
  QImage blank(320, 320, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_TRUE(decodeQrCodes(blank).isEmpty());
  // A null image is answered with an empty list too, so callers need no check of their own.
  EXPECT_TRUE(decodeQrCodes(QImage()).isEmpty());
}

// Camera frames read from image files, handed to a video sink one by one as a
// camera's frames are.
class FileVideoSource {
public:
  explicit FileVideoSource(QStringList files) : m_files(std::move(files)) {}

  // The next file's frame into the sink; false when none is left.
  bool next(QVideoSink &sink) {
    // False also comes back when a frame cannot be mapped, and that file is then already used up.
    if (m_next >= m_files.size()) return false;
    // On little-endian machines ARGB32 lies in memory as blue, green, red, alpha, the byte order
    // of the BGRA8888 frame, so rows can be copied as they are.
    const QImage image = QImage(m_files[m_next++]).convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return false;
    // Copied row by row because the frame may pad its rows to another length than the image does.
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), std::size_t(image.width()) * 4);
    // The written pixels have to be handed back to the frame before the sink gets it.
    frame.unmap();
    sink.setVideoFrame(frame);
    return true;
  }

private:
  QStringList m_files;
  // Index of the file that the coming call will read.
  int m_next = 0;
};

TEST(QrScanPipelineTest, reportsTheCodesOfCameraFramesReadFromFiles) {
  QTemporaryDir dir;
  const QString empty = dir.filePath(QStringLiteral("empty.png"));
  const QString foreign = dir.filePath(QStringLiteral("foreign.png"));
  const QString pairing = dir.filePath(QStringLiteral("pairing.png"));
  QImage blank(480, 480, QImage::Format_RGB32);
  blank.fill(Qt::white);
  ASSERT_TRUE(blank.save(empty));
  ASSERT_TRUE(onPage(renderQr(QStringLiteral("https://example.com/menu"), 5)).save(foreign));
  ASSERT_TRUE(rotated(renderQr(kLink, 5), 30).save(pairing));

  QVideoSink sink;
  QrScanPipeline pipeline;
  pipeline.setVideoSink(&sink);
  // Both spies are connected before the first frame, so no signal is missed.
  QSignalSpy detected(&pipeline, &QrScanPipeline::detected);
  QSignalSpy done(&pipeline, &QrScanPipeline::frameDone);
  FileVideoSource source({empty, foreign, pairing});
  // Frame n goes in only after frame n - 1 is done; sent faster, some would be dropped and the
  // count would never reach n.
  for (int frame = 1; source.next(sink); ++frame)
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == frame; }, 10000)) << "frame " << frame;

  ASSERT_EQ(detected.count(), 2); // the empty frame reports nothing
  EXPECT_EQ(detected[0][0].toStringList(), QStringList{QStringLiteral("https://example.com/menu")});
  EXPECT_EQ(detected[1][0].toStringList(), QStringList{kLink});
}

TEST(QrScanPipelineTest, dropsFramesThatComeWhileOneIsDecoded) {
  QrScanPipeline pipeline;
  QSignalSpy done(&pipeline, &QrScanPipeline::frameDone);
  const QImage code = onPage(renderQr(kLink, 6), 1600);
  // offerImage() marks the pipeline busy before it returns, so the two offers below surely meet a
  // running decode.
  pipeline.offerImage(code);
  ASSERT_TRUE(pipeline.busy());
  pipeline.offerImage(code);
  pipeline.offerImage(code);
  ASSERT_TRUE(test::waitUntil([&] { return done.count() >= 1; }, 10000));
  EXPECT_FALSE(pipeline.busy());
  // One frameDone for three offers: the other two were dropped, not queued for later.
  EXPECT_EQ(done.count(), 1);
}

} // namespace
} // namespace olvik
