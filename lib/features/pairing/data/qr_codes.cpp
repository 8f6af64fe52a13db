/*
 * Converts between text and QR codes: libqrencode produces the module matrix, QPainter draws it,
 * and ZXing reads codes back from an image. Neither direction throws for a plain failure here;
 * text that cannot be encoded gives an empty matrix and an image without codes gives an empty
 * list.
 */
#include "features/pairing/data/qr_codes.h"

#include <QPainter>

// ZXing-cpp gives decoded text as UTF-8 with this (and warns without it).
#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <qrencode.h>

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <memory>

namespace olvik {

QrMatrix encodeQr(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  // Version 0 lets the library pick the smallest that holds the text.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L),
                                                       &QRcode_free);
  QrMatrix matrix;
  if (!code) return matrix;
  matrix.size = code->width;
  matrix.modules.resize(std::size_t(code->width) * std::size_t(code->width));
  // The library keeps one byte per module and only its lowest bit tells dark from light; the other
  // bits describe the module's role.
  for (std::size_t i = 0; i < matrix.modules.size(); ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
  return matrix;
}

QImage renderQr(const QString &text, int moduleSize) {
  const QrMatrix matrix = encodeQr(text);
  constexpr int quiet = 4;
  // The quiet zone counts on both sides: 21 modules at 4 pixels give (21 + 8) * 4 = 116 pixels. An
  // empty matrix leaves just a white square.
  const int side = (matrix.size + 2 * quiet) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < matrix.size; ++y)
    for (int x = 0; x < matrix.size; ++x)
      if (matrix.dark(x, y))
        painter.fillRect((x + quiet) * moduleSize, (y + quiet) * moduleSize, moduleSize, moduleSize, Qt::black);
  return image;
}

QStringList decodeQrCodes(const QImage &image) {
  if (image.isNull()) return {};
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  // The view only points into the gray image, which must therefore outlive the read. The line
  // length is passed because QImage pads rows to four bytes: a width of 101 takes 104.
  const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                              int(gray.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  QStringList texts;
  for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints))
    if (result.isValid()) texts.append(QString::fromStdString(result.text()));
  return texts;
}

} // namespace olvik
