#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace olvik {

// One running application per profile: a second launch hands over what it
// carries (the browser's return from a relay sign-in, a mailto link, or
// nothing) to the running instance over a local socket, which then raises its
// window, and leaves. The socket lives in the user's private runtime directory
// (mode 0700), named after the profile's data folder, and is itself user-only,
// and the listener also checks that each peer runs as the same user, so no
// other user can hand it anything. Only well-formed URLs of the registered
// schemes ("ru.nurel.olvik.auth:" and "mailto:") within a size limit are
// accepted, never a file path; the sign-in session and the compose request
// behind them still check their content. One line per connection: the URL, or
// "show-window" to only raise the window, answered with "ok" or "rejected".
// Event-loop thread.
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

  // "olvik-" and a digest of the profile's data folder, in the user's runtime
  // directory, when that directory is the user's own and closed to others;
  // else the empty text.
  static QString defaultSocketPath();
  // The command-line arguments that are URLs of the registered schemes, in the
  // form they travel in (percent-encoded).
  static QStringList callbackArguments(const QStringList &arguments);
  // The URL when the text is a well-formed URL of a registered scheme within
  // the size limit, else none.
  static std::optional<QUrl> callbackUrl(const QByteArray &text);

  // Hands the URL to the running instance, which then raises its window;
  // noInstance when none answers.
  QCoro::Task<Forwarded> forward(QString url);
  // Asks the running instance only to raise its window.
  QCoro::Task<Forwarded> activate();
  // Starts taking URLs. False when another instance already listens or the
  // socket cannot be made; a socket left behind by an instance that ended is
  // replaced.
  bool listen();
  bool isListening() const;

Q_SIGNALS:
  // A well-formed URL of a registered scheme from another process of this user.
  void callbackReceived(const QUrl &url);
  // Another launch of this user asks for the window (after its URL, if any).
  void activationRequested();

private:
  QCoro::Task<Forwarded> send(QByteArray line);
  void serve(QLocalSocket *socket);

  QString m_socketPath;
  std::unique_ptr<QLocalServer> m_server;
};

} // namespace olvik
