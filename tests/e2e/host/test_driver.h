#pragma once

#include <QByteArray>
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

private:
  void readCommands();
  QJsonObject run(const QJsonObject &command);
  void reply(const QJsonObject &answer);

  QQuickView &m_window;
  QSocketNotifier *m_input = nullptr;
  QByteArray m_pending;
};

} // namespace olvik::test
