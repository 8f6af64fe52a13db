/*
 * Runs a coroutine beside a test instead of blocking on it. A start function hands the task to a
 * watcher coroutine and returns a Started that shares its state with the watcher. The test can
 * then spin the event loop until done is set and read value or error.
 */
#pragma once

#include "features/accounts/domain/email_account.h"

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>

// Readable QString and QStringList in failure messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
// Global like QString itself, because GoogleTest finds PrintTo by argument-dependent lookup.
inline void PrintTo(const QStringList &list, std::ostream *out) {
  *out << "[" << list.join(QStringLiteral(", ")).toStdString() << "]";
}

namespace olvik::test {

inline EmailAccount testAccount(const QString &id, const QString &email = QString(), bool onRelay = false) {
  const QString address = email.isEmpty() ? id + QStringLiteral("@olvik.test") : email;
  json::Json json = {{"id", json::utf8(id)},
                     {"email", json::utf8(address)},
                     {"username", json::utf8(address)},
                     {"imap", {{"host", "127.0.0.1"}, {"port", 993}, {"security", "tls"}}},
                     {"smtp", {{"host", "127.0.0.1"}, {"port", 465}, {"security", "tls"}}},
                     {"onRelay", onRelay}};
  return EmailAccount::fromJson(json);
}

// A task started now and watched to its end, so a test can move time and look
// at the state in between.
template <typename T>
struct Started {
  std::shared_ptr<bool> done = std::make_shared<bool>(false);
  std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
  std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
};

// Both parameters are taken by value, so they live in the coroutine frame across suspensions. done
// is set last, so a test that sees it true finds the outcome in place.
template <typename T>
QCoro::Task<> watch(QCoro::Task<T> task, Started<T> started) {
  try {
    started.value->emplace(co_await task);
  } catch (...) {
    *started.error = std::current_exception();
  }
  *started.done = true;
}

inline QCoro::Task<> watchVoid(QCoro::Task<> task, Started<bool> started) {
  try {
    co_await task;
    // There is no result to keep, so true marks an end without an exception.
    started.value->emplace(true);
  } catch (...) {
    *started.error = std::current_exception();
  }
  *started.done = true;
}

inline Started<bool> start(QCoro::Task<> task) {
  Started<bool> started;
  // The returned Task is dropped; QCoro lets the coroutine run on without it.
  watchVoid(std::move(task), started);
  return started;
}

template <typename T>
Started<T> startWith(QCoro::Task<T> task) {
  Started<T> started;
  watch<T>(std::move(task), started);
  return started;
}

// Lets queued continuations run until the condition holds (at most 5 s).
template <typename Condition>
bool spinUntil(Condition condition) {
  return QTest::qWaitFor(condition, 5000);
}

} // namespace olvik::test
