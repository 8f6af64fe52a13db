/*
 * Carries calls between the two ends through the event loop. send() queues a call and returns a
 * reply that shares a state with it; when the call runs, it looks up the handler, stores the
 * result in that state and resumes the waiting coroutine. invoke() builds on this and turns the
 * result into a value or an exception.
 */
#include "core/channels/method_channel.h"

#include <QHash>

namespace olvik {

MethodMessenger::MethodMessenger(QObject *parent) : QObject(parent) {}

MethodMessenger::~MethodMessenger() = default;

void MethodMessenger::Endpoint::setHandler(const QString &channel, MethodHandler handler) {
  QHash<QString, MethodHandler> &handlers = m_messenger.handlersOf(m_host);
  if (handler)
    handlers.insert(channel, std::move(handler));
  else
    handlers.remove(channel);
}

PendingReply MethodMessenger::Endpoint::send(const QString &channel, MethodCall call) {
  // Shared by the queued call and the reply, so the call still has a place for its result when the
  // reply was dropped.
  auto state = std::make_shared<PendingReply::State>();
  // Posted events run first in, first out, which keeps the calls in order.
  QMetaObject::invokeMethod(
      &m_messenger,
      [messenger = &m_messenger, toHost = !m_host, channel, call = std::move(call), state] {
        // The handler is copied: it may replace itself while it runs.
        const MethodHandler handler = messenger->handlersOf(toHost).value(channel);
        // Stays so when the other end has no handler at the moment the call runs, not when it was
        // sent.
        MethodResult result = MethodResult::notImplemented();
        if (handler) {
          try {
            result = handler(call);
          } catch (const std::exception &error) {
            result = MethodResult::error(QStringLiteral("error"), QString::fromUtf8(error.what()));
          }
        }
        state->result = std::move(result);
        // The result is stored before this, as the waiter reads it on resuming. With no waiter
        // yet, a later await finds the result and does not suspend.
        if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) waiter.resume();
      },
      Qt::QueuedConnection);
  return PendingReply(std::move(state));
}

QCoro::Task<QVariant> MethodChannel::invoke(QString method, QVariant arguments) const {
  // Copied because the channel object may be gone by the time the answer comes.
  const QString name = m_name;
  const MethodResult result = co_await send(method, std::move(arguments));
  switch (result.kind) {
  case MethodResult::Kind::success: co_return result.value;
  case MethodResult::Kind::error: throw ChannelError(result.errorCode, result.errorMessage);
  case MethodResult::Kind::notImplemented: break;
  }
  throw ChannelNotImplemented(name);
}

} // namespace olvik
