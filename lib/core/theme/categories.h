#pragma once

#include "classification/mail_category.h"
#include "core/theme/lucide.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// How a mail category is drawn on every screen: its Russian label and its Lucide icon.
QString categoryLabel(MailCategory category);
lucide::Icon categoryIcon(MailCategory category);
// The same by wire name ("important", "codes", …); an unknown name is drawn as important.
MailCategory categoryForDrawing(QStringView wireName);

// The same for the views, as the QML singleton `Categories`.
class Categories : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QStringList all READ all CONSTANT)

public:
  using QObject::QObject;
  // The five categories in their order.
  static QStringList all();
  Q_INVOKABLE QString label(const QString &wireName) const { return categoryLabel(categoryForDrawing(wireName)); }
  Q_INVOKABLE int icon(const QString &wireName) const { return int(categoryIcon(categoryForDrawing(wireName))); }
};

} // namespace olvik
