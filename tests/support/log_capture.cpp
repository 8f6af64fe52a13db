/*
 * Feeds Qt's process-wide message handler into the one live capture. That handler is a plain
 * function with no user argument, so it finds its object through a file-level pointer. Messages
 * are appended under the capture's mutex, and the queries search a copy taken under the same lock.
 */
#include "support/log_capture.h"

#include <QLoggingCategory>

namespace olvik::test {

namespace {

LogCapture *current = nullptr;

} // namespace

LogCapture::LogCapture(const QString &rules) {
  current = this;
  m_previous = qInstallMessageHandler(&LogCapture::handle);
  if (!rules.isEmpty()) QLoggingCategory::setFilterRules(rules);
}

LogCapture::~LogCapture() {
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(m_previous);
  current = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  LogCapture *capture = current;
  if (!capture) return;
  std::lock_guard lock(capture->m_mutex);
  capture->m_lines.append(Line{type, QString::fromUtf8(context.category ? context.category : ""), text});
}

QList<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

QStringList LogCapture::texts(const QString &category) const {
  QStringList out;
  for (const Line &line : lines())
    if (line.category == category) out.append(line.text);
  return out;
}

QStringList LogCapture::wire(const QString &category) const {
  QStringList out;
  // Keeps everything after the first "] ", including later occurrences of it; a text without that
  // separator gives an empty string.
  for (const QString &text : texts(category)) out.append(text.section(QStringLiteral("] "), 1));
  return out;
}

bool LogCapture::contains(const QString &needle) const {
  for (const Line &line : lines())
    if (line.text.contains(needle)) return true;
  return false;
}

} // namespace olvik::test
