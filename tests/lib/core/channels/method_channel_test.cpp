/*
 * Checks the message passing between the two ends of a MethodMessenger, where a handler set on one
 * end answers calls made from the other. A MethodChannel is a light handle on one end plus a
 * channel name. send() is fire and forget, so those tests run the event loop with drainEvents
 * before looking; invoke() gives a task whose await yields the answer or throws. The tests pin
 * down the order of delivery, the mapping of answers to values and exceptions, and the replacement
 * of handlers.
 */
#include "core/channels/method_channel.h"

#include "support/coro_test.h"
#include "support/drain.h"

#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

const QString kChannel = QStringLiteral("ru.nurel.olvik/test");

TEST(MethodChannel, callsRunOnTheEventLoopInTheOrderTheyWereSent) {
  MethodMessenger messenger;
  QStringList handled;
  // This channel is a temporary that dies at the end of the statement, yet its handler still gets
  // the calls below: handlers belong to the messenger's end and not to the channel object.
  MethodChannel(messenger.host(), kChannel).setMethodCallHandler([&](const MethodCall &call) {
    handled << call.method + u' ' + call.arguments.toString();
    return MethodResult::success();
  });
  MethodChannel application(messenger.application(), kChannel);
  application.send(QStringLiteral("first"), 1);
  application.send(QStringLiteral("second"), 2);
  application.send(QStringLiteral("third"), 3);
  // Nothing has run the event loop yet, so the three calls must still be queued.
  EXPECT_TRUE(handled.isEmpty()) << "a call ran inside the sender's own step";
  test::drainEvents();
  EXPECT_EQ(handled, (QStringList{"first 1", "second 2", "third 3"}));
}

TEST(MethodChannel, theCallerSeesEachKindOfAnswer) {
  // A set value means the call succeeds with it. Without one, error selects between ChannelError
  // and ChannelNotImplemented.
  struct Row {
    const char *name;
    std::function<MethodResult(const MethodCall &)> handler;
    std::optional<QVariant> value;
    bool error;
  };
  // The "nothing" row holds an optional that contains an invalid QVariant, so it expects success
  // with an empty answer; std::nullopt would expect an exception. A handler that throws must look
  // to the caller like one that returns an error.
  const Row rows[] = {
      {"value",
       [](const MethodCall &) {
         return MethodResult::success(QVariantMap{{"mailto", "mailto:a@b.ru"}});
       },
       QVariant(QVariantMap{{"mailto", "mailto:a@b.ru"}}), false},
      {"nothing", [](const MethodCall &) { return MethodResult::success(); }, QVariant(), false},
      {"error",
       [](const MethodCall &) { return MethodResult::error(QStringLiteral("busy"), QStringLiteral("занято")); },
       std::nullopt, true},
      {"handlerThrows", [](const MethodCall &) -> MethodResult { throw std::runtime_error("сбой"); }, std::nullopt,
       true},
      {"notImplemented", [](const MethodCall &) { return MethodResult::notImplemented(); }, std::nullopt, false},
      {"noHandler", nullptr, std::nullopt, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    MethodMessenger messenger;
    // The noHandler row has an empty std::function, so nothing is registered and the call meets an
    // end without a handler.
    if (row.handler) MethodChannel(messenger.host(), kChannel).setMethodCallHandler(row.handler);
    const MethodChannel channel(messenger.application(), kChannel);
    if (row.value) {
      EXPECT_EQ(await(channel.invoke(QStringLiteral("initial"))), *row.value);
    } else if (row.error) {
      EXPECT_THROW(await(channel.invoke(QStringLiteral("initial"))), ChannelError);
    } else {
      EXPECT_THROW(await(channel.invoke(QStringLiteral("initial"))), ChannelNotImplemented);
    }
  }
}

// The application installs its handler and then asks; what the host sends
// after answering must reach the caller after the answer, not before it.
TEST(MethodChannel, anAnswerReachesTheCallerBeforeTheCallsItsHandlerQueued) {
  MethodMessenger messenger;
  QStringList seen;
  MethodChannel host(messenger.host(), kChannel);
  host.setMethodCallHandler([&](const MethodCall &) {
    // This is queued while the answer does not exist yet, so a plain first-in-first-out delivery
    // of both would put "compose" first.
    host.send(QStringLiteral("compose"), QStringLiteral("later"));
    return MethodResult::success(QStringLiteral("answer"));
  });
  MethodChannel application(messenger.application(), kChannel);
  application.setMethodCallHandler([&](const MethodCall &call) {
    seen << call.method + u' ' + call.arguments.toString();
    return MethodResult::success();
  });
  // The await can run the event loop, so a "compose" delivered too early would already be in the
  // list ahead of "answer". The drain below then collects the queued call.
  seen << await(application.invoke(QStringLiteral("initial"))).toString();
  test::drainEvents();
  EXPECT_EQ(seen, (QStringList{"answer", "compose later"}));
}

TEST(MethodChannel, eachEndHasItsOwnHandlersAndALaterHandlerReplacesAnEarlierOne) {
  MethodMessenger messenger;
  QStringList handled;
  auto recording = [&](QString who) {
    // The name is captured by value because the parameter is gone once recording() returns; the
    // list is captured by reference so that the handlers share it.
    return [&handled, who](const MethodCall &) {
      handled << who;
      return MethodResult::success();
    };
  };
  MethodChannel(messenger.application(), kChannel).setMethodCallHandler(recording(QStringLiteral("application")));
  MethodChannel(messenger.host(), kChannel).setMethodCallHandler(recording(QStringLiteral("old host")));
  MethodChannel(messenger.host(), kChannel).setMethodCallHandler(recording(QStringLiteral("host")));
  await(MethodChannel(messenger.application(), kChannel).invoke(QStringLiteral("a")));
  await(MethodChannel(messenger.host(), kChannel).invoke(QStringLiteral("b")));
  // A call goes to the opposite end: "a" from the application reaches the host's latest handler,
  // and "b" from the host reaches the application's. "old host" must not appear.
  EXPECT_EQ(handled, (QStringList{"host", "application"}));

  // An empty function removes the handler, so the end behaves as if none had been set.
  MethodChannel(messenger.host(), kChannel).setMethodCallHandler({});
  EXPECT_THROW(await(MethodChannel(messenger.application(), kChannel).invoke(QStringLiteral("a"))),
               ChannelNotImplemented);
}

} // namespace
} // namespace olvik
