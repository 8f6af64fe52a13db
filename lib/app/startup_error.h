#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace olvik {

// Start-up could not read a file it needs before the first screen: which file,
// why (in Russian, never the storage engine's own English) and what the user
// can do about it. The host shows text() in its start-up failure window.
class StartupError : public std::runtime_error {
public:
  StartupError(QString file, QString reason, QString advice);

  const QString &file() const { return m_file; }
  const QString &reason() const { return m_reason; }
  const QString &advice() const { return m_advice; }
  // The file, the reason and the advice as the user reads them.
  QString text() const;

  // The failure `error` of opening the mail database at `path`.
  static StartupError database(const QString &path, const std::exception &error);
  // The failure of reading the preferences at `path` (or the account list kept in them).
  static StartupError preferences(const QString &path, const std::exception &error);

private:
  QString m_file;
  QString m_reason;
  QString m_advice;
};

} // namespace olvik
