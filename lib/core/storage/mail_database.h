#pragma once

#include "core/storage/sqlite_connection.h"
#include "core/storage/sqlite_transaction.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>

namespace olvik {

// The local mail database `mail.db`: one SQLite connection owned by one worker
// thread, which runs the jobs given to it strictly in the order they were
// given. Callers on the event loop co_await each job; its result or its
// exception comes back on the event loop. Opened once at start-up (one
// instance per file, shared while anyone holds it) and never closed by the
// application; destroying the last holder runs the jobs already given, then
// closes the connection and ends the thread.
class MailDatabase {
public:
  static constexpr int kSchemaVersion = 2;

  // The path of mail.db in the user's application-support directory (created
  // when missing).
  static QString databaseLocation();
  // Opens the database at databaseLocation().
  static QCoro::Task<std::shared_ptr<MailDatabase>> open();
  // Opens (or creates) the database at path and brings its schema to version 2;
  // ":memory:" gives a private in-memory database. Throws SqliteError when the
  // file cannot be opened or its schema not set up.
  static QCoro::Task<std::shared_ptr<MailDatabase>> openWith(QString path);

  ~MailDatabase();
  MailDatabase(const MailDatabase &) = delete;
  MailDatabase &operator=(const MailDatabase &) = delete;

  const QString &path() const { return m_path; }

  // A job that runs longer than this is logged as slow, named by its caller.
  static constexpr std::chrono::milliseconds kSlowJob{100};

  // Runs job(connection) on the database thread after every job given before.
  template <typename Job>
  auto run(Job job, std::source_location caller = std::source_location::current())
      -> QCoro::Task<std::invoke_result_t<Job &, SqliteConnection &>> {
    using T = std::invoke_result_t<Job &, SqliteConnection &>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    post([promise, job = std::move(job), caller](Worker &worker) mutable {
      const auto started = std::chrono::steady_clock::now();
      try {
        if constexpr (std::is_void_v<T>) {
          job(connectionOf(worker));
        } else {
          promise->addResult(job(connectionOf(worker)));
        }
      } catch (...) {
        promise->setException(std::current_exception());
      }
      noteDuration(caller, std::chrono::steady_clock::now() - started);
      promise->finish();
    });
    if constexpr (std::is_void_v<T>) {
      co_await future;
    } else {
      co_return co_await future;
    }
  }

  // Like run(), inside one transaction: committed when the job returns, rolled
  // back when it throws.
  template <typename Job>
  auto transaction(Job job, std::source_location caller = std::source_location::current())
      -> QCoro::Task<std::invoke_result_t<Job &, SqliteConnection &>> {
    return run(
        [job = std::move(job)](SqliteConnection &connection) mutable {
          SqliteTransaction transaction(connection);
          if constexpr (std::is_void_v<std::invoke_result_t<Job &, SqliteConnection &>>) {
            job(connection);
            transaction.commit();
          } else {
            auto result = job(connection);
            transaction.commit();
            return result;
          }
        },
        caller);
  }

private:
  struct Worker;

  explicit MailDatabase(QString path);
  static QCoro::Task<std::shared_ptr<MailDatabase>> openNew(QString path);
  static QCoro::Task<std::shared_ptr<MailDatabase>> openShared(QString path);
  void post(std::function<void(Worker &)> job);
  // The worker's connection; throws the error of opening when it failed.
  static SqliteConnection &connectionOf(Worker &worker);
  // Logs a job that took longer than kSlowJob: the function that gave it and
  // its time, never what it bound. Database thread.
  static void noteDuration(const std::source_location &caller, std::chrono::steady_clock::duration took);

  QString m_path;
  std::unique_ptr<Worker> m_worker;
};

} // namespace olvik
