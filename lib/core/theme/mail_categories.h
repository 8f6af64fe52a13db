#pragma once

#include "core/theme/lucide.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// How a mail category is drawn on every screen: its Russian label and its
// Lucide icon, by the category's wire name ("important", "codes",
// "notifications", "newsletters", "spam"). An unknown name is drawn as important.
QString categoryLabel(QStringView wireName);
lucide::Icon categoryIcon(QStringView wireName);

// The same for the views, as the QML singleton `Categories`.
class CategoryStyles : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Categories)
  QML_SINGLETON
  Q_PROPERTY(QStringList all READ all CONSTANT)

public:
  using QObject::QObject;
  // The five categories in their order.
  static QStringList all();
  Q_INVOKABLE QString label(const QString &wireName) const { return categoryLabel(wireName); }
  Q_INVOKABLE int icon(const QString &wireName) const { return int(categoryIcon(wireName)); }
};

} // namespace olvik
