#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// Where the file dialogs open, the QML singleton `UserFolders`: the user's home
// for choosing files to attach, Downloads (home when there is none) for saving
// an attachment; never the program's working directory.
class UserFolders : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QUrl home READ home CONSTANT)
  Q_PROPERTY(QUrl downloads READ downloads CONSTANT)

public:
  using QObject::QObject;
  static QUrl home();
  static QUrl downloads();
};

} // namespace olvik
