#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The mail-service presets (`MailProvider`) as the views list them: wire ids in
// the order of the presets and their display names; the QML singleton `Providers`.
class Providers : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QStringList ids READ ids CONSTANT)

public:
  using QObject::QObject;
  static QStringList ids();
  Q_INVOKABLE static QString displayName(const QString &id);
};

} // namespace olvik
