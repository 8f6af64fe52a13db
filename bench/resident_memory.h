#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace olvik::bench {

// Proportional resident memory (shared pages split between the processes
// that share them) of this process and every process it started, in KiB:
// the engine renders in helper processes, one per view.
inline qint64 residentKiB(qint64 pid) {
  qint64 total = 0;
  QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (rollup.open(QIODevice::ReadOnly))
    for (const QByteArray &line : rollup.readAll().split('\n'))
      if (line.startsWith("Pss:")) total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(tasks.filePath(task + QStringLiteral("/children")));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray &child : children.readAll().split(' '))
      if (!child.trimmed().isEmpty()) total += residentKiB(child.trimmed().toLongLong());
  }
  return total;
}

} // namespace olvik::bench
