/*
 * Stores, reads and deletes secrets through QtKeychain jobs wrapped as coroutines. Each operation
 * builds its own job, starts it, waits for its finished signal and then inspects the job's error
 * code. A missing entry is an ordinary outcome for reading and deleting; other errors become a
 * SecureStoreError.
 */
#include "features/accounts/data/keychain_secure_store.h"

#include "shared/domain/secure_store_error.h"

#include <QCoroFuture>
#include <QPromise>
#include <qt6keychain/keychain.h>

#include <memory>

namespace olvik {

namespace {

struct JobDeleter {
  // Deletion is left to the event loop, so a job is not destroyed while it may still be emitting
  // its signal.
  void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &service, const QString &key) {
  std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
  // With auto-delete on, the job would dispose of itself after finishing, yet the callers still
  // read its error and text, and the unique_ptr owns it.
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// Starts the job and completes when it has finished. The signal is connected
// before the start because a backend may finish a job synchronously.
QCoro::Task<> runJob(QKeychain::Job &job) {
  // The slot shares ownership of the promise, which is move-only and so could not be copied into
  // the lambda.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  const QFuture<void> finished = done->future();
  QObject::connect(&job, &QKeychain::Job::finished, [done] { done->finish(); });
  job.start();
  co_await finished;
}

SecureStoreError keychainError(const char *action, const QString &key, const QKeychain::Job &job) {
  std::string reason;
  switch (job.error()) {
  case QKeychain::NoBackendAvailable:
  case QKeychain::NotImplemented: reason = "служба хранения паролей недоступна"; break;
  case QKeychain::AccessDenied:
  case QKeychain::AccessDeniedByUser: reason = "доступ к хранилищу паролей запрещён"; break;
  default: reason = "хранилище паролей не ответило"; break;
  }
  // The backend's own words help to find the cause; they never carry the secret.
  const QString detail = job.errorString().trimmed();
  // Appends the backend text in brackets, so a refusal with "denied" ends in "запрещён (denied)".
  if (!detail.isEmpty()) reason += " (" + detail.toStdString() + ")";
  return SecureStoreError(std::string("Не удалось ") + action + " «" + key.toStdString() + "»: " + reason);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
  co_await runJob(*job);
  // Must come before the general error check, or an absent key would throw.
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throw keychainError("прочитать секрет", key, *job);
  co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
  job->setTextData(value);
  co_await runJob(*job);
  if (job->error() != QKeychain::NoError) throw keychainError("сохранить секрет", key, *job);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
  co_await runJob(*job);
  // Deleting an absent key succeeds, so a removal can be repeated.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw keychainError("удалить секрет", key, *job);
}

} // namespace olvik
