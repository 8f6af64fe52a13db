#pragma once

#include "features/pairing/data/qr_codes.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// A QR code drawn as square modules in opaque #1E2333 on a transparent
// background, scaled to the item's smaller side. UI thread.
class QrCodeView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
  explicit QrCodeView(QQuickItem *parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString &text);
  void paint(QPainter *painter) override;

Q_SIGNALS:
  void textChanged();

private:
  QString m_text;
  QrMatrix m_matrix;
};

} // namespace olvik
