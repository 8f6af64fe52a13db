/*
 * Encodes the text into a module matrix once per change of text, and each repaint draws the stored
 * matrix. A matrix of size 0 draws nothing.
 */
#include "features/pairing/presentation/qr_code_view.h"

#include <QPainter>

#include <cmath>

namespace olvik {

QrCodeView::QrCodeView(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void QrCodeView::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
  m_matrix = text.isEmpty() ? QrMatrix{} : encodeQr(text);
  Q_EMIT textChanged();
  update();
}

void QrCodeView::paint(QPainter *painter) {
  if (m_matrix.size == 0) return;
  const qreal side = std::min(width(), height());
  // Whole device pixels per module keep the edges sharp for the camera.
  const qreal module = std::max<qreal>(1, std::floor(side / m_matrix.size));
  // Centres the code: in an item of 200 by 200 with 33 modules, a module is 6, the code 198 wide
  // and each offset 1.
  const qreal offsetX = (width() - module * m_matrix.size) / 2;
  const qreal offsetY = (height() - module * m_matrix.size) / 2;
  const QColor dark(0x1E, 0x23, 0x33);
  for (int y = 0; y < m_matrix.size; ++y)
    for (int x = 0; x < m_matrix.size; ++x)
      if (m_matrix.dark(x, y))
        painter->fillRect(QRectF(offsetX + x * module, offsetY + y * module, module, module), dark);
}

} // namespace olvik
