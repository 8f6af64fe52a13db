#include "startup_failure_window.h"

#include <QImage>
#include <QPainter>

StartupFailureWindow::StartupFailureWindow(QString reason) : m_reason(std::move(reason)) {
  setTitle(QStringLiteral("Olvik"));
  resize(480, 220);
}

QImage StartupFailureWindow::render() const {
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
  QRect used;
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading, &used);
  QFont body = painter.font();
  body.setPixelSize(14);
  body.setBold(false);
  painter.setFont(body);
  painter.setPen(QColor(0x474E5F));
  painter.drawText(area.adjusted(0, used.height() + 14, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   m_reason + QStringLiteral("\n\nЗакройте окно и попробуйте снова."));
}
