#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace olvik::test {

// Collects every log line written while it lives, from any thread, with the
// given filter rules in force (e.g. "olvik.*.debug=true"); restores the
// previous handler and the default rules when it goes. One at a time.
class LogCapture {
public:
  explicit LogCapture(const QString &rules = {});
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  struct Line {
    QtMsgType type;
    QString category;
    QString text;
  };
  QList<Line> lines() const;
  // The lines of one category, as text.
  QStringList texts(const QString &category) const;
  // The wire trace lines of one category without their connection number
  // ("[3] C: a1 NOOP" → "C: a1 NOOP").
  QStringList wire(const QString &category) const;
  // Whether any line of any category contains needle.
  bool contains(const QString &needle) const;

private:
  static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

  mutable std::mutex m_mutex;
  QList<Line> m_lines;
  QtMessageHandler m_previous = nullptr;
};

} // namespace olvik::test
