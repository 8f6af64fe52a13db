#pragma once

#include "support/test_servers.h"
#include "support/wait_until.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace olvik::test {

// The message the test SMTP server saved for this envelope sender, with its
// envelope when asked; empty when none arrived within 10 s.
inline QByteArray sinkMessageFrom(const QString &sender, QJsonObject *envelope = nullptr) {
  const QDir dir(TestServers::get().smtpMailDir);
  QByteArray found;
  waitUntil(
      [&] {
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
          QFile json(dir.filePath(name));
          if (!json.open(QIODevice::ReadOnly)) continue;
          const QJsonObject object = QJsonDocument::fromJson(json.readAll()).object();
          if (object.value(QStringLiteral("mail_from")).toString() != sender) continue;
          QFile eml(dir.filePath(name.chopped(5) + QStringLiteral(".eml")));
          if (!eml.open(QIODevice::ReadOnly)) continue;
          found = eml.readAll();
          if (envelope) *envelope = object;
          return true;
        }
        return false;
      },
      10'000);
  return found;
}

// How many messages the test SMTP server has saved for this envelope sender, now.
inline int sinkCountFrom(const QString &sender) {
  const QDir dir(TestServers::get().smtpMailDir);
  int count = 0;
  for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
    QFile json(dir.filePath(name));
    if (json.open(QIODevice::ReadOnly) &&
        QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("mail_from")).toString() == sender)
      ++count;
  }
  return count;
}

} // namespace olvik::test
