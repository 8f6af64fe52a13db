#pragma once

#include "features/compose/data/outbox_controller.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace olvik {

class Navigator;
class SnackBarHost;

// Gives every outbox entry a pinned bar of its own, which no other snack bar
// replaces: a countdown "Отправим через N с" with "Отменить" and "Отправить"
// while the entry waits, "Отправляем…" until the send ends, or
// "Не отправлено. <error>" with "Повторить". A sent entry's bar goes and
// "Письмо отправлено" shows as an ordinary snack bar (the entry is then
// dismissed). "Отменить" reopens the compose page with the message as it was.
// Entries already in the outbox when it starts (kept from the last run) get
// their bars too, every one of them. UI thread; lives as long as the root view.
class OutboxBars : public QObject {
  Q_OBJECT

public:
  struct Services {
    OutboxController *outbox = nullptr;
    SnackBarHost *snackBars = nullptr;
    // Opens the compose page again for a cancelled message.
    Navigator *navigator = nullptr;
  };

  explicit OutboxBars(Services services, QObject *parent = nullptr);

  // "Отправим через N с": whole seconds left, held between 0 and 30.
  static QString countdownText(const QDateTime &sendAt, qint64 nowMs);
  // "Не отправлено. <error>", trimmed: "Не отправлено." without an error.
  static QString failureText(const std::optional<QString> &error, bool maybeSent = false);

  // The key of an entry's pinned bar.
  static QString barKey(int id);

  // Rebuilds the countdown bars from the clock (the 1-s timer calls it).
  void tick();

private:
  void changed(const QList<OutboxEntry> &previous);
  void show(const OutboxEntry &entry);
  void cancel(int id);

  Services m_services;
  QTimer m_tick;
};

// The QML element the root view places once (`OutboxListener {}`): it finds
// the application's outbox and snack bars through its engine and keeps an
// OutboxBars for them.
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
