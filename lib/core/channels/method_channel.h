#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace olvik {

// One call on a named channel: the method and its arguments in the channels'
// encoding (QVariantMap, QVariantList, QString, qint64, an invalid QVariant for
// nothing).
struct MethodCall {
  QString method;
  QVariant arguments;
};

// How a handler answered a call: with a value (none for nothing), with an
// error, or with "not implemented" (which is also the answer when the other
// side has no handler on the channel).
struct MethodResult {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::success;
  QVariant value;
  QString errorCode;
  QString errorMessage;

  static MethodResult success(QVariant value = {}) { return {Kind::success, std::move(value), {}, {}}; }
  static MethodResult error(QString code, QString message = {}) {
    return {Kind::error, {}, std::move(code), std::move(message)};
  }
  static MethodResult notImplemented() { return {Kind::notImplemented, {}, {}, {}}; }
};

// The other side answered with an error.
class ChannelError : public std::runtime_error {
public:
  ChannelError(QString code, const QString &message)
      : std::runtime_error(message.isEmpty() ? code.toStdString() : message.toStdString()), m_code(std::move(code)) {}
  QString code() const { return m_code; }

private:
  QString m_code;
};

// The other side has no handler for the channel or does not know the method.
class ChannelNotImplemented : public std::runtime_error {
public:
  explicit ChannelNotImplemented(const QString &channel)
      : std::runtime_error("no handler answers " + channel.toStdString()) {}
};

using MethodHandler = std::function<MethodResult(const MethodCall &)>;

// The answer to a call that is on its way. Awaiting it gives the result as
// soon as the handler has run, inside the same turn of the event loop, so a
// caller sees the answer before any call the handler itself queued. Dropping
// it does not cancel the call.
class PendingReply {
public:
  struct State {
    std::optional<MethodResult> result;
    std::coroutine_handle<> waiter;
  };

  explicit PendingReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  bool await_ready() const noexcept { return m_state->result.has_value(); }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
  MethodResult await_resume() const { return *m_state->result; }

private:
  std::shared_ptr<State> m_state;
};

// The in-process messenger between the host program and the application: two
// ends, each with its handlers by channel name. A call sent from one end is
// queued on the event loop and handled by the other end's handler for that
// channel; calls run in the order they were sent, never inside the sender's
// own step. A later handler for a name replaces the earlier one. Lives as long
// as the application; event-loop thread.
class MethodMessenger : public QObject {
  Q_OBJECT

public:
  class Endpoint {
  public:
    // Installs (or, with an empty function, removes) this end's handler.
    void setHandler(const QString &channel, MethodHandler handler);
    // Queues the call for the other end's handler.
    PendingReply send(const QString &channel, MethodCall call);

  private:
    friend class MethodMessenger;
    Endpoint(MethodMessenger &messenger, bool host) : m_messenger(messenger), m_host(host) {}
    MethodMessenger &m_messenger;
    bool m_host;
  };

  explicit MethodMessenger(QObject *parent = nullptr);
  ~MethodMessenger() override;

  Endpoint &host() { return m_hostEnd; }
  Endpoint &application() { return m_applicationEnd; }

private:
  QHash<QString, MethodHandler> &handlersOf(bool host) { return host ? m_hostHandlers : m_applicationHandlers; }

  Endpoint m_hostEnd{*this, true};
  Endpoint m_applicationEnd{*this, false};
  QHash<QString, MethodHandler> m_hostHandlers;
  QHash<QString, MethodHandler> m_applicationHandlers;
};

// A named method channel on one end of the messenger. The channel object is
// only a name and an end: several may exist for one name; the handler stays
// installed after the object is gone. Event-loop thread.
class MethodChannel {
public:
  MethodChannel(MethodMessenger::Endpoint &endpoint, QString name) : m_endpoint(endpoint), m_name(std::move(name)) {}

  const QString &name() const { return m_name; }
  void setMethodCallHandler(MethodHandler handler) { m_endpoint.setHandler(m_name, std::move(handler)); }
  // Sends the call; the other end's answer, whether awaited or not.
  PendingReply send(const QString &method, QVariant arguments = {}) const {
    return m_endpoint.send(m_name, {method, std::move(arguments)});
  }
  // The value the other end answered with; throws ChannelError when it answered
  // with an error and ChannelNotImplemented when no handler answered.
  QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {}) const;

private:
  MethodMessenger::Endpoint &m_endpoint;
  QString m_name;
};

} // namespace olvik
