#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>

class QQuickView;
class QSocketNotifier;

namespace olvik::test {

// Lets an end-to-end test drive the running program through its own objects.
// Commands arrive on stdin, one JSON object per line:
//   {"id": 1, "op": "eval", "js": "Router.location"}
//   {"id": 2, "op": "grab", "file": "/tmp/inbox.png"}
//   {"id": 3, "op": "quit"}
// and real input, delivered to the window at a position as a user's would be
// (whatever lies on top there receives it):
//   {"op": "click", "objectName": "sendButton"}      centre of the item, or
//   {"op": "click", "x": 10, "y": 20}                 a window position;
//   {"op": "click", "buttonText": "Открыть"}          the first visible button
//       with that text (for Qt's own dialogs, which have no object names);
//       optional "button" ("left", "right", "middle"), "modifiers" ("Ctrl+Shift"),
//       "double": true, "hold": ms between press and release,
//       "dx"/"dy" offsets from the item's centre
//   {"op": "drag", "objectName": "…" or "x"/"y", "toX"/"toY" or "byX"/"byY", "steps": 10}
//   {"op": "wheel", "objectName": "…" or "x"/"y", "angleY": -120, "angleX": 0}
//   {"op": "key", "key": "Ctrl+Return"}               a QKeySequence text
//   {"op": "type", "text": "Привет"}
//   {"op": "geometry", "objectName": "…"}             {x, y, width, height, visible}
//       in window coordinates
//   {"op": "activate", "active": false}              the window system's report that
//       another program came to the front (or, true, this window); gives the
//       application state
//   {"op": "endSession"}                             the session manager's request
//       to commit the data, as at the end of the desktop session
// and each gets one reply line on stdout, after the marker kReplyMarker:
//   {"id": 1, "ok": true, "value": "/inbox"} or {"id": 1, "ok": false, "error": "…"}.
// "eval" runs in the root view's QML context, so every QML singleton of the
// application is in scope, plus `driver.find(objectName)`. The end of stdin
// ends the program, so a test that dies leaves no program behind.
class TestDriver : public QObject {
  Q_OBJECT

public:
  static constexpr const char *kReplyMarker = "@@olvik-e2e ";

  explicit TestDriver(QQuickView &window);

  // The first object of that objectName in the window: its items, the objects
  // they hold, then the window's own children. Null when there is none.
  Q_INVOKABLE QObject *find(const QString &objectName) const;
  // Every visible item of the window that draws text (it has a textFormat):
  // [{type, objectName, text, textFormat}], so a test can see how each text
  // is drawn without knowing the screen's layout.
  Q_INVOKABLE QVariantList textItems() const;
  // The first visible button showing exactly this text, popups included; null when none.
  Q_INVOKABLE QObject *findButton(const QString &text) const;

private:
  void readCommands();
  QJsonObject run(const QJsonObject &command);
  void reply(const QJsonObject &answer);
  QJsonObject input(const QString &op, const QJsonObject &command);

  QQuickView &m_window;
  QSocketNotifier *m_input = nullptr;
  QByteArray m_pending;
  QElapsedTimer m_clock; // time stamps of synthetic wheel events
  ulong m_wheelTime = 0;
};

} // namespace olvik::test
