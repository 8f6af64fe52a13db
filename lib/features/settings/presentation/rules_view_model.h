#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace olvik {

class RulesProvider;
class SnackBarHost;

// The learnt-rules screen's state: one row per rule, newest change first
// ({key, title, text, category}), empty while the rules load or could not be
// read. Removing a rule that cannot be forgotten shows the user's text of the
// failure as a snack bar; the list follows the rules as they change. Made by
// QML, which takes the services from the engine's service registry, or by
// tests with fakes. UI thread.
class RulesViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)

public:
  explicit RulesViewModel(QObject *parent = nullptr);
  RulesViewModel(RulesProvider &rules, SnackBarHost &snackBars, QObject *parent = nullptr);
  ~RulesViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  QVariantList rows() const;
  bool empty() const;

  // Forgets the rule of that key ("address:…" or "domain:…") and re-sorts its mail.
  Q_INVOKABLE void remove(const QString &key);

Q_SIGNALS:
  void changed();

private:
  void attach(RulesProvider &rules, SnackBarHost &snackBars);

  RulesProvider *m_rules = nullptr;
  SnackBarHost *m_snackBars = nullptr;
};

} // namespace olvik
