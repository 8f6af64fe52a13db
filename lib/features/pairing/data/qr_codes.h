#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace olvik {

// The modules of one QR code, row by row; true is a dark module.
struct QrMatrix {
  int size = 0;
  std::vector<bool> modules;
  bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// The text as a QR code of the smallest version that holds it, error
// correction level L, bytes in UTF-8. An empty matrix when it does not fit.
QrMatrix encodeQr(const QString &text);

// The code as an image: `moduleSize` pixels per module, a quiet zone of four
// modules, dark on white. For tests and for the image of a scan.
QImage renderQr(const QString &text, int moduleSize);

// The texts of the QR codes found in the image, in the order the reader
// reports them. CPU work: meant to run off the UI thread. Any thread.
QStringList decodeQrCodes(const QImage &image);

} // namespace olvik
