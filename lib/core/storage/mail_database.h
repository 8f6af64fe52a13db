#pragma once

#include "core/storage/sqlite_connection.h"
#include "core/storage/sqlite_transaction.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>

namespace olvik {

// The local mail database `mail.db`. Writes (and every job given with run()
// or transaction()) go to one writer connection owned by one worker thread,
// which runs them strictly in the order they were given. Reads given with
// read() go to a second, read-only connection on a thread of its own, so a
// screen's query never waits behind a write: the file is in write-ahead-log
// mode, where a reader sees the last committed state while the writer goes on.
// A read therefore sees every write whose job has completed before the read
// was given. An in-memory database has no second connection; its reads queue
// with its writes. Callers on the event loop co_await each job; its result or
// its exception comes back on the event loop. Opened once at start-up (one
// instance per file, shared while anyone holds it) and never closed by the
// application; destroying the last holder runs the jobs already given, then
// closes the connections and ends the threads. The log is folded back into
// the file by a third connection on a thread of its own, once a commit has
// left it kCheckpointPages long, so no write waits for a checkpoint.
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

  // The length of the write-ahead log, in pages, that starts a checkpoint.
  static constexpr int kCheckpointPages = 1000;

  // A job that runs longer than this is logged as slow, named by its caller.
  static constexpr std::chrono::milliseconds kSlowJob{100};

  // Runs job(connection) on the writer thread after every job given before.
  template <typename Job>
  auto run(Job job, std::source_location caller = std::source_location::current())
      -> QCoro::Task<std::invoke_result_t<Job &, SqliteConnection &>> {
    return runOn(*m_writer, std::move(job), caller);
  }

  // Runs job(connection) on the read-only connection, beside whatever the
  // writer is doing, after every read given before. The job must not write.
  template <typename Job>
  auto read(Job job, std::source_location caller = std::source_location::current())
      -> QCoro::Task<std::invoke_result_t<Job &, SqliteConnection &>> {
    return runOn(m_reader ? *m_reader : *m_writer, std::move(job), caller);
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
  // Starts the read-only connection, once the writer has set the file up.
  void startReader();
  // Starts the checkpoint connection and hands it the writer's commits.
  void startCheckpoints();
  // The writer's commit hook (sqlite3_wal_hook): asks for a checkpoint once
  // the log holds kCheckpointPages, unless one is still to run. Writer thread.
  static int walCommitted(void *database, sqlite3 *, const char *, int pages);
  // Fills the search index a few rows per job until it holds every row,
  // each job queued behind the writes given meanwhile. Writer thread.
  static void fillSearchIndexInTurns(Worker &worker);
  static void post(Worker &worker, std::function<void(Worker &)> job);
  // The worker's connection; throws the error of opening when it failed.
  static SqliteConnection &connectionOf(Worker &worker);
  // A job's failure as callers see it: a statement that failed on a newer
  // version's file becomes NewerMailDatabaseError.
  static std::exception_ptr explained(Worker &worker, std::exception_ptr error);
  // Logs a job that took longer than kSlowJob: the function that gave it and
  // its time, never what it bound. Database thread.
  static void noteDuration(const std::source_location &caller, std::chrono::steady_clock::duration took);

  template <typename Job>
  static auto runOn(Worker &worker, Job job, std::source_location caller)
      -> QCoro::Task<std::invoke_result_t<Job &, SqliteConnection &>> {
    using T = std::invoke_result_t<Job &, SqliteConnection &>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    post(worker, [promise, job = std::move(job), caller](Worker &on) mutable {
      const auto started = std::chrono::steady_clock::now();
      try {
        if constexpr (std::is_void_v<T>) {
          job(connectionOf(on));
        } else {
          promise->addResult(job(connectionOf(on)));
        }
      } catch (...) {
        promise->setException(explained(on, std::current_exception()));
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

  QString m_path;
  std::unique_ptr<Worker> m_writer;
  // Null for an in-memory database, whose reads go to the writer.
  std::unique_ptr<Worker> m_reader;
  // Null for an in-memory database, which has no log.
  std::unique_ptr<Worker> m_checkpointer;
  std::atomic<bool> m_checkpointAsked = false;
};

} // namespace olvik
