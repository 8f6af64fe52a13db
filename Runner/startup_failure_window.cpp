/*
 * Paints the start-up failure text with QPainter alone. The window's paint event and render both
 * go through paintOn, so the grabbed picture and the screen show the same layout.
 */
#include "startup_failure_window.h"

#include <QImage>
#include <QPainter>
#include <QTextOption>

StartupFailureWindow::StartupFailureWindow(QString text) : m_text(std::move(text)) {
  setTitle(QStringLiteral("Olvik"));
  resize(520, 300);
}

QImage StartupFailureWindow::render() const {
  // The image is sized in device pixels and painted in logical ones: at ratio 2, 520 × 300 becomes
  // 1040 × 600.
  QImage image(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio());
  QPainter painter(&image);
  paintOn(painter);
  return image;
}

void StartupFailureWindow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintOn(painter);
}

void StartupFailureWindow::paintOn(QPainter &painter) const {
  painter.fillRect(QRect(QPoint(), size()), QColor(0xF6F7FA));
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRect area = QRect(QPoint(), size()).adjusted(28, 28, -28, -28);
  QFont title = painter.font();
  title.setPixelSize(18);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(QColor(0x1E2333));
  const QString heading = QStringLiteral("Olvik не может запуститься");
  // Receives the heading's real bounds, wrapped lines included; the body starts 14 below them.
  QRect used;
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading, &used);
  QFont body = painter.font();
  body.setPixelSize(14);
  // The font is copied from the painter, which still holds the bold heading font.
  body.setBold(false);
  painter.setFont(body);
  painter.setPen(QColor(0x474E5F));
  // A long path has no spaces to break at; it breaks anywhere rather than run off the window.
  QTextOption wrapping(Qt::AlignLeft | Qt::AlignTop);
  wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  painter.drawText(QRectF(area.adjusted(0, used.height() + 14, 0, 0)), m_text, wrapping);
}
