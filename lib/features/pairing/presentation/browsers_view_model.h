#pragma once

#include "relay/relay_browser.h"

#include <QDate>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace olvik {

class PairingService;

// The list of browsers where this installation's mail is open, and their
// sign-out: loads when the screen opens, again after each sign-out, on
// "Повторить" and on pull to refresh. A failed load keeps the last list when
// there is one. As a QML element it takes its service from the engine's
// registry; tests give it directly. UI thread.
class BrowsersViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)

public:
  enum class Stage { Loading, Failed, Empty, Listed };
  Q_ENUM(Stage)

private:
  Q_PROPERTY(Stage stage READ stage NOTIFY changed)
  Q_PROPERTY(QString failure READ failure NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  // Each browser as {id, title, details, phone, busy, canSignOut}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
  explicit BrowsersViewModel(QObject *parent = nullptr);
  BrowsersViewModel(PairingService &pairing, QObject *parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  Stage stage() const;
  QString failure() const { return m_failure; }
  bool refreshing() const { return m_loading && m_loaded; }
  QVariantList rows() const;
  // For tests: today's date as the details count days.
  void setToday(std::function<QDate()> today) { m_today = std::move(today); }

  Q_INVOKABLE void reload();
  // Asks first: confirmSignOut carries the dialog's title.
  Q_INVOKABLE void askSignOut(int index);
  // The dialog's "Выйти".
  Q_INVOKABLE void signOut(int index);

Q_SIGNALS:
  void changed();
  void confirmSignOut(int index, const QString &question);
  void say(const QString &text);

private:
  PairingService *m_pairing = nullptr;
  QList<RelayBrowser> m_browsers;
  bool m_loaded = false;
  bool m_loading = false;
  QString m_failure;
  QSet<QString> m_busy;
  int m_generation = 0;
  std::function<QDate()> m_today = [] { return QDate::currentDate(); };
};

} // namespace olvik
