#pragma once

#include "features/compose/data/outbox_controller.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class SnackBarHost;

// Turns every change of the outbox into the application's snack bar: a
// countdown "Отправим через N с" with "Отменить" and "Отправить" while an
// entry waits, "Отправляем…", "Письмо отправлено" (the entry is then
// dismissed), or "Не отправлено. <error>" with "Повторить" that stays until
// used or replaced. "Отменить" reopens the compose page with the message as it
// was. Entries already in the outbox when it starts (kept from the last run)
// get their bars too. UI thread; lives as long as the root view.
class OutboxBars : public QObject {
  Q_OBJECT

public:
  struct Services {
    OutboxController *outbox = nullptr;
    SnackBarHost *snackBars = nullptr;
    // Puts a page on top of the current one.
    std::function<void(QString location, QVariant extra)> push;
  };

  explicit OutboxBars(Services services, QObject *parent = nullptr);

  // "Отправим через N с": whole seconds left, held between 0 and 30.
  static QString countdownText(const QDateTime &sendAt, qint64 nowMs);
  // "Не отправлено. <error>", trimmed: "Не отправлено." without an error.
  static QString failureText(const std::optional<QString> &error, bool maybeSent = false);

  // Rebuilds the countdown bar from the clock (the 1-s timer calls it).
  void tick();

private:
  void changed(const QList<OutboxEntry> &previous);
  void show(const OutboxEntry &entry);
  void cancel(int id);

  Services m_services;
  QTimer m_tick;
  int m_countdownSerial = -1;
  QDateTime m_countdownSendAt;
};

// The QML element the root view places once (`OutboxListener {}`): it finds
// the application's outbox and snack bars through its engine and keeps an
// OutboxBars for them. Without mail services (views under test) it does nothing.
class OutboxListener : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT

public:
  explicit OutboxListener(QObject *parent = nullptr);
  ~OutboxListener() override;

  void classBegin() override {}
  void componentComplete() override;

private:
  std::unique_ptr<OutboxBars> m_bars;
};

} // namespace olvik
