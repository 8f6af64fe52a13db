#pragma once

#include "core/channels/method_channel.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

// The host's hand-off of mailto links to the application. A link that arrives
// before the application has asked for one with "initial" (its mail runtime
// starts only once an account exists) waits here, oldest first; the answer to
// "initial" carries the oldest, and the others follow as "compose" calls.
// Once the application has asked, every link goes to it at once as a "compose"
// call, unanswered. Lives as long as the program; event-loop thread.
class ComposeLinks : public QObject {
  Q_OBJECT

public:
  static constexpr auto kChannel = "ru.nurel.olvik/compose";

  explicit ComposeLinks(QObject *parent = nullptr);

  // Creates the compose channel on the host's end of the messenger and
  // answers "initial" there (replacing an earlier channel). The handler does
  // not keep this object alive.
  void attach(olvik::MethodMessenger::Endpoint &host);
  // Whether the URL was taken: any mailto URL is (the scheme in any case);
  // any other URL is left to the caller.
  bool open(const QUrl &url);

  bool ready() const { return m_ready; }
  const QStringList &pending() const { return m_pending; }

private:
  olvik::MethodResult answer(const olvik::MethodCall &call);

  std::optional<olvik::MethodChannel> m_channel;
  QStringList m_pending;
  bool m_ready = false;
};
