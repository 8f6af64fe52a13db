#pragma once

#include <QString>

#include <stdexcept>

namespace olvik {

// An asynchronous operation ran past its time limit and was given up. The
// clients' own silent-server failures (ImapTimeout, SmtpTimeout) stay theirs;
// this one is for limits set around a whole operation.
class OperationTimeout : public std::runtime_error {
public:
  explicit OperationTimeout(const QString &message = QStringLiteral("Операция не уложилась в отведённое время"))
      : std::runtime_error(message.toStdString()) {}
};

} // namespace olvik
