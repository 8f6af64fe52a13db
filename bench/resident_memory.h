#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace olvik::bench {

// Proportional resident memory (shared pages split between the processes
// that share them) of one process alone, in KiB.
inline qint64 ownResidentKiB(qint64 pid) {
  qint64 total = 0;
  QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (rollup.open(QIODevice::ReadOnly))
    for (const QByteArray &line : rollup.readAll().split('\n'))
      if (line.startsWith("Pss:")) total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
  return total;
}

// The processes that `pid`'s threads started.
inline QList<qint64> childProcesses(qint64 pid) {
  QList<qint64> out;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(tasks.filePath(task + QStringLiteral("/children")));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray &child : children.readAll().split(' '))
      if (!child.trimmed().isEmpty()) out << child.trimmed().toLongLong();
  }
  return out;
}

// The same of a process and every process it started: the web engine
// renders in helper processes.
inline qint64 residentKiB(qint64 pid) {
  qint64 total = ownResidentKiB(pid);
  for (const qint64 child : childProcesses(pid)) total += residentKiB(child);
  return total;
}

} // namespace olvik::bench
