#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The initials a sender avatar shows for a display name: the first
// user-perceived character of the first word, followed by that of the second
// word, upper-cased; "@" when the name has no word. Characters that are neither
// letters nor digits (with their combining marks) nor emoji count as blanks.
QString senderInitials(const QString &displayName);

// `senderInitials` for the views, as the QML singleton `Initials`.
class Initials : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;
  Q_INVOKABLE QString of(const QString &displayName) const { return senderInitials(displayName); }
};

} // namespace olvik
