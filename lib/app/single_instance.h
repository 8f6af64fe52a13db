#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace olvik {

// One running application per user, so that the browser's return from a relay
// sign-in reaches the instance that started it. The desktop starts a new
// process for a "ru.nurel.olvik.auth:" URL; that process hands the URL over a
// local socket to the running instance and leaves. The socket lives in the
// user's private runtime directory (mode 0700) and is itself user-only, and the
// listener also checks that each peer runs as the same user, so no other user
// can hand it URLs. Only well-formed URLs of the sign-in scheme are accepted;
// the sign-in session behind them still checks their state. One line per
// connection: the URL, answered with "ok" or "rejected". Event-loop thread.
class SingleInstance : public QObject {
  Q_OBJECT

public:
  enum class Forwarded { noInstance, accepted, rejected };

  static constexpr qsizetype kMaxUrlBytes = 8 * 1024;
  static constexpr std::chrono::milliseconds kTimeout{3000};

  // socketPath: where the running instance listens; empty when the user has no
  // private directory for it (the application then runs without the channel).
  explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
  ~SingleInstance() override;

  // "olvik-instance" in the user's runtime directory, when that directory is
  // the user's own and closed to others; else the empty text.
  static QString defaultSocketPath();
  // The command-line arguments that are URLs of the sign-in scheme.
  static QStringList callbackArguments(const QStringList &arguments);
  // The URL when the text is a well-formed URL of the sign-in scheme within the
  // size limit, else none.
  static std::optional<QUrl> callbackUrl(const QByteArray &text);

  // Hands the URL to the running instance; noInstance when none answers.
  QCoro::Task<Forwarded> forward(QString url);
  // Starts taking URLs. False when another instance already listens or the
  // socket cannot be made; a socket left behind by an instance that ended is
  // replaced.
  bool listen();
  bool isListening() const;

Q_SIGNALS:
  // A well-formed sign-in URL from another process of this user.
  void callbackReceived(const QUrl &url);

private:
  void serve(QLocalSocket *socket);

  QString m_socketPath;
  std::unique_ptr<QLocalServer> m_server;
};

} // namespace olvik
