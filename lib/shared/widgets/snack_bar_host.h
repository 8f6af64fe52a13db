#pragma once

#include "shared/domain/notices.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;

namespace olvik {

// The application's single snack-bar host, the QML singleton `SnackBarHost`: one
// floating snack bar at a time, each new one hiding the current one. Anything
// may show one (a screen, a service), from outside any page, and it survives
// page changes. A snack bar hides itself after 4 s (or its own duration; 0
// keeps it), or when one of its actions is pressed.
// Beside it, a strip of pinned bars (the outbox's: a countdown, a send under
// way, a failure to retry), one per key, that no other bar replaces: each stays,
// with its actions, until its owner unpins it. UI thread, for the program's life.
class SnackBarHost : public QObject, public Notices {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  Q_PROPERTY(QString secondActionLabel READ secondActionLabel NOTIFY changed)
  Q_PROPERTY(int serial READ serial NOTIFY changed)
  // The pinned bars, oldest first: maps of key, text, actionLabel, secondActionLabel.
  Q_PROPERTY(QVariantList pinned READ pinnedForQml NOTIFY pinnedChanged)

public:
  // No default constructor: QML must take the container's instance through create().
  explicit SnackBarHost(QObject *parent);
  static SnackBarHost *create(QQmlEngine *engine, QJSEngine *);

  // Shows `text`; with an action label the bar carries a button that calls
  // `onAction` once. `durationMs` 0 keeps it until hidden.
  void show(const QString &text, const QString &actionLabel = {}, std::function<void()> onAction = {},
            int durationMs = kDefaultDurationMs);
  // A bar with two actions side by side (the outbox countdown); gives its serial.
  int showWithTwoActions(const QString &text, const QString &actionLabel, std::function<void()> onAction,
                         const QString &secondLabel, std::function<void()> onSecond, int durationMs);
  // Replaces the text of the bar with `serial` while it is shown; false when another bar replaced it.
  bool updateText(int serial, const QString &text);
  Q_INVOKABLE void show(const QString &text, const QString &actionLabel, const QJSValue &onAction);
  Q_INVOKABLE void showText(const QString &text) { show(text); }
  Q_INVOKABLE void hide();
  // Hides the current bar and shows `text` alone.
  void say(const QString &text) override;
  // The action button was pressed: hides the bar, then runs the action.
  Q_INVOKABLE void triggerAction();
  Q_INVOKABLE void triggerSecondAction();

  struct PinnedBar {
    QString key;
    QString text;
    QString actionLabel;
    std::function<void()> onAction;
    QString secondLabel;
    std::function<void()> onSecond;
  };
  // Adds the bar under `key`, or replaces the one pinned under it in place.
  void pin(const QString &key, const QString &text, const QString &actionLabel = {},
           std::function<void()> onAction = {}, const QString &secondLabel = {}, std::function<void()> onSecond = {});
  // Changes the text of the bar pinned under `key`; false when there is none.
  bool updatePinned(const QString &key, const QString &text);
  void unpin(const QString &key);
  const PinnedBar *pinnedBar(const QString &key) const;
  const QList<PinnedBar> &pinnedBars() const { return m_pinned; }
  QVariantList pinnedForQml() const;
  // A pinned bar's buttons: the action runs, the bar stays until its owner changes or unpins it.
  Q_INVOKABLE void triggerPinnedAction(const QString &key);
  Q_INVOKABLE void triggerPinnedSecondAction(const QString &key);

  bool isVisible() const { return m_visible; }
  QString text() const { return m_text; }
  QString actionLabel() const { return m_actionLabel; }
  QString secondActionLabel() const { return m_secondLabel; }
  // Grows with every snack bar shown, so views can tell a new one from the same text.
  int serial() const { return m_serial; }

  static constexpr int kDefaultDurationMs = 4000;

Q_SIGNALS:
  void changed();
  void pinnedChanged();

private:
  void present(const QString &text, const QString &actionLabel, std::function<void()> onAction, int durationMs);

  bool m_visible = false;
  QString m_text;
  QString m_actionLabel;
  std::function<void()> m_onAction;
  QString m_secondLabel;
  std::function<void()> m_onSecond;
  int m_serial = 0;
  QTimer m_timer;
  QList<PinnedBar> m_pinned;
};

} // namespace olvik
