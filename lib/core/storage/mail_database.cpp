#include "core/storage/mail_database.h"

#include "core/storage/search_index.h"
#include "core/storage/sqlite_error.h"
#include "shared/domain/newer_database_error.h"
#include "util/log_categories.h"
#include "util/single_flight.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace olvik {

namespace {

constexpr const char *kCreateMessages = R"(CREATE TABLE messages (
  account_id TEXT NOT NULL,
  mailbox TEXT NOT NULL,
  role TEXT NOT NULL,
  uid INTEGER NOT NULL,
  uid_validity INTEGER NOT NULL DEFAULT 0,
  message_id TEXT,
  in_reply_to TEXT,
  thread_id TEXT,
  from_email TEXT NOT NULL,
  from_name TEXT,
  reply_to_json TEXT,
  to_json TEXT NOT NULL DEFAULT '[]',
  cc_json TEXT NOT NULL DEFAULT '[]',
  subject TEXT NOT NULL DEFAULT '',
  preview TEXT NOT NULL DEFAULT '',
  date INTEGER NOT NULL,
  seen INTEGER NOT NULL DEFAULT 0,
  flagged INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0,
  has_attachments INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  headers_json TEXT NOT NULL DEFAULT '{}',
  labels_json TEXT NOT NULL DEFAULT '[]',
  category TEXT NOT NULL,
  category_source TEXT NOT NULL,
  category_reason TEXT NOT NULL DEFAULT '',
  code TEXT,
  search_text TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (account_id, mailbox, uid)
))";

constexpr const char *kCreateMailboxes = R"(CREATE TABLE mailboxes (
  account_id TEXT NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  uid_validity INTEGER,
  uid_next INTEGER,
  oldest_uid INTEGER,
  total INTEGER,
  synced_at INTEGER,
  PRIMARY KEY (account_id, path)
))";

constexpr const char *kCreateBodies = R"(CREATE TABLE bodies (
  account_id TEXT NOT NULL,
  mailbox TEXT NOT NULL,
  uid INTEGER NOT NULL,
  html TEXT,
  plain TEXT,
  attachments_json TEXT NOT NULL DEFAULT '[]',
  fetched_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, mailbox, uid)
))";

constexpr const char *kCreateContacts = R"(CREATE TABLE contacts (
  email TEXT PRIMARY KEY,
  name TEXT,
  sent_count INTEGER NOT NULL DEFAULT 0,
  received_count INTEGER NOT NULL DEFAULT 0,
  last_at INTEGER NOT NULL DEFAULT 0
))";

constexpr const char *kCreateSenderRules = R"(CREATE TABLE sender_rules (
  kind TEXT NOT NULL,
  pattern TEXT NOT NULL,
  category TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (kind, pattern)
))";

constexpr const char *kIndexByThread = "CREATE INDEX messages_by_thread ON messages (account_id, thread_id)";

// Indexes beyond the version-2 layout, created when missing, so version-2
// files written without them stay valid and gain them on their next opening:
// search reads the search text of every message newest first from a narrow
// index, a third of the table's size, and stops as soon as the page is full
// instead of scanning and sorting the whole table.
constexpr const char *kExtraIndexes[] = {
    "CREATE INDEX IF NOT EXISTS messages_search_by_date ON messages (date DESC, search_text)"};

// The number of messages per folder, role, category and read state, kept
// by triggers in the transaction that changes the rows: the category tabs
// and the folders' unread badges read a few rows of it instead of counting a
// large mailbox's index entry by entry on every revision. INSERT OR REPLACE
// fires the delete trigger for the row it replaces only with
// recursive_triggers on, which configure() sets.
constexpr const char *kCreateCounts = R"(CREATE TABLE message_counts (
  account_id TEXT NOT NULL,
  mailbox TEXT NOT NULL,
  role TEXT NOT NULL,
  category TEXT NOT NULL,
  seen INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (account_id, mailbox, role, category, seen)
) WITHOUT ROWID)";

constexpr const char *kFillCounts = "INSERT INTO message_counts (account_id, mailbox, role, category, seen, n) "
                                    "SELECT account_id, mailbox, role, category, seen, COUNT(*) FROM messages "
                                    "GROUP BY account_id, mailbox, role, category, seen";

#define OLVIK_COUNT_NEW                                                                                                \
  "INSERT INTO message_counts (account_id, mailbox, role, category, seen, n) "                                         \
  "VALUES (new.account_id, new.mailbox, new.role, new.category, new.seen, 1) "                                         \
  "ON CONFLICT DO UPDATE SET n = n + 1;"
#define OLVIK_UNCOUNT_OLD                                                                                              \
  "UPDATE message_counts SET n = n - 1 WHERE account_id = old.account_id AND mailbox = old.mailbox "                   \
  "AND role = old.role AND category = old.category AND seen = old.seen;"

constexpr const char *kCountTriggers[] = {
    "CREATE TRIGGER message_counts_insert AFTER INSERT ON messages BEGIN " OLVIK_COUNT_NEW " END",
    "CREATE TRIGGER message_counts_delete AFTER DELETE ON messages BEGIN " OLVIK_UNCOUNT_OLD " END",
    "CREATE TRIGGER message_counts_update AFTER UPDATE OF account_id, mailbox, role, category, seen ON messages "
    "BEGIN " OLVIK_UNCOUNT_OLD " " OLVIK_COUNT_NEW " END"};

#undef OLVIK_COUNT_NEW
#undef OLVIK_UNCOUNT_OLD

// Rows the filler of the search index adds per job: about a tenth of a
// second of the writer's time, so other writes wait little between two.
constexpr int kSearchFillRows = 2000;

bool hasTable(SqliteConnection &connection, const char *name) {
  SqliteStatement statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  statement.bindAll(name);
  return statement.step();
}

bool hasColumn(SqliteConnection &connection, const char *table, const char *column) {
  SqliteStatement statement = connection.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  statement.bindAll(table, column);
  return statement.step();
}

void createExtras(SqliteConnection &connection) {
  // Unread counts came from this index before message_counts kept them.
  connection.exec("DROP INDEX IF EXISTS messages_unread_by_category");
  for (const char *statement : kExtraIndexes) connection.exec(statement);
  // The pictures a body's HTML names by "cid:", each once: copied into the
  // HTML at every use, one picture used a thousand times took gigabytes.
  if (hasTable(connection, "bodies") && !hasColumn(connection, "bodies", "inline_parts"))
    connection.exec("ALTER TABLE bodies ADD COLUMN inline_parts BLOB");
  if (!hasTable(connection, "message_counts")) {
    connection.exec(kCreateCounts);
    connection.exec(kFillCounts);
    for (const char *trigger : kCountTriggers) connection.exec(trigger);
  }
  SearchIndex::create(connection);
}

// The settings every connection to the file gets.
void tune(SqliteConnection &connection) {
  // Another process holding the file (a second instance starting) gets a
  // moment to finish instead of an instant failure.
  connection.exec("PRAGMA busy_timeout = 5000");
  // The default 2 MiB page cache is smaller than the indexes of a large
  // mailbox; lists, counts and search scan them on every revision.
  connection.exec("PRAGMA cache_size = -65536");
  connection.exec("PRAGMA temp_store = MEMORY");
  // Search reads the whole search index, which outgrows the page cache;
  // mapped reads take its pages straight from the file system cache instead
  // of copying each one in.
  connection.exec("PRAGMA mmap_size = 1073741824");
}

// Brings a freshly opened writer connection to schema version 2. A new file
// gets the whole schema; version 1 lacks only the thread index. A file written
// by a newer version keeps its tables and its version; true for such a file.
bool configure(SqliteConnection &connection) {
  connection.exec("PRAGMA foreign_keys = ON");
  connection.exec("PRAGMA recursive_triggers = ON");
  tune(connection);
  // Write-ahead logging: readers on their own connection see the last commit
  // while a write goes on, and a commit appends to the log instead of
  // rewriting pages through a rollback journal. The mode is stored in the
  // file, so a file made with the rollback journal switches here for good.
  // With NORMAL, a commit is not synced to disk one by one (the log is at
  // each checkpoint): a crash of the application loses nothing committed; a
  // power cut or system crash may lose the last commits, never the file's
  // consistency. What those lose, the next synchronisation fetches again.
  connection.exec("PRAGMA journal_mode = WAL");
  connection.exec("PRAGMA synchronous = NORMAL");
  const int version = connection.userVersion();
  if (version > MailDatabase::kSchemaVersion) return true;
  SqliteTransaction transaction(connection);
  if (version == MailDatabase::kSchemaVersion) {
    createExtras(connection);
    transaction.commit();
    return false;
  }
  if (version == 0) {
    connection.exec(kCreateMessages);
    connection.exec("CREATE INDEX messages_by_category ON messages (role, category, date DESC)");
    connection.exec("CREATE INDEX messages_by_mailbox ON messages (account_id, mailbox, date DESC)");
    connection.exec("CREATE INDEX messages_by_sender ON messages (from_email)");
    connection.exec(kCreateMailboxes);
    connection.exec(kCreateBodies);
    connection.exec(kCreateContacts);
    connection.exec(kCreateSenderRules);
  }
  connection.exec(kIndexByThread);
  createExtras(connection);
  connection.setUserVersion(MailDatabase::kSchemaVersion);
  transaction.commit();
  return false;
}

// Open databases by absolute path, so every caller shares one instance (one
// writer, one reader) per file.
QHash<QString, std::weak_ptr<MailDatabase>> &openDatabases() {
  static QHash<QString, std::weak_ptr<MailDatabase>> databases;
  return databases;
}

SingleFlight<QString, std::shared_ptr<MailDatabase>> &openings() {
  static SingleFlight<QString, std::shared_ptr<MailDatabase>> flight;
  return flight;
}

// "QCoro::Task<void> olvik::MailCache::saveBody(olvik::MessageRef, …)::<lambda(…)>"
// → "MailCache::saveBody": the qualified name, without return type, parameters
// and the namespace.
QString shortFunctionName(QByteArrayView signature) {
  int depth = 0;
  qsizetype start = 0;
  qsizetype end = signature.size();
  for (qsizetype i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    if (c == '<')
      ++depth;
    else if (c == '>')
      --depth;
    else if (depth == 0 && c == ' ')
      start = i + 1;
    else if (depth == 0 && c == '(') {
      end = i;
      break;
    }
  }
  QByteArrayView name = signature.sliced(start, end - start);
  if (name.startsWith("olvik::")) name = name.sliced(7);
  return QString::fromUtf8(name);
}

} // namespace

struct MailDatabase::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void(Worker &)>> jobs;
  bool stopping = false;
  std::unique_ptr<SqliteConnection> connection;
  std::exception_ptr openError;
  // The file's schema is a newer version's (see NewerMailDatabaseError).
  std::atomic<bool> fromNewerVersion = false;
  std::thread thread;

  Worker(QString path, SqliteConnection::Access access) {
    thread = std::thread([this, path = std::move(path), access] { loop(path, access); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }

  void loop(const QString &path, SqliteConnection::Access access) {
    try {
      connection = std::make_unique<SqliteConnection>(path, access);
    } catch (...) {
      openError = std::current_exception();
    }
    for (;;) {
      std::function<void(Worker &)> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty()) break;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job(*this);
    }
    connection.reset();
  }
};

MailDatabase::MailDatabase(QString path)
    : m_path(std::move(path)), m_writer(std::make_unique<Worker>(m_path, SqliteConnection::Access::readWrite)) {}

// Each worker runs the jobs given to it before it stops. The reader ends
// first; the checkpointer, which the writer's last commits may still call on,
// ends last, so its connection is the last one to the file and folds the log
// back into it when it closes (the writer's does without a checkpointer).
MailDatabase::~MailDatabase() {
  m_reader.reset();
  m_writer.reset();
  m_checkpointer.reset();
}

void MailDatabase::startReader() {
  m_reader = std::make_unique<Worker>(m_path, SqliteConnection::Access::readOnly);
  m_reader->fromNewerVersion = m_writer->fromNewerVersion.load();
  post(*m_reader, [](Worker &worker) {
    if (!worker.connection) return;
    // A job on this thread must not throw. The settings only speed reads up:
    // a reader that could not take them still reads.
    try {
      tune(*worker.connection);
    } catch (const std::exception &e) {
      qCWarning(logDb) << "read connection keeps its default settings:" << e.what();
    }
  });
}

void MailDatabase::startCheckpoints() {
  m_checkpointer = std::make_unique<Worker>(m_path, SqliteConnection::Access::readWrite);
  // Installing a commit hook turns the writer's own checkpoints (run inside
  // the commit that fills the log) off.
  post(*m_writer, [this](Worker &worker) {
    if (worker.connection) sqlite3_wal_hook(worker.connection->handle(), &MailDatabase::walCommitted, this);
  });
}

int MailDatabase::walCommitted(void *database, sqlite3 *, const char *, int pages) {
  auto *self = static_cast<MailDatabase *>(database);
  if (pages < kCheckpointPages || self->m_checkpointAsked.exchange(true)) return SQLITE_OK;
  post(*self->m_checkpointer, [self](Worker &worker) {
    self->m_checkpointAsked = false;
    if (!worker.connection) return;
    // A connection opens the log only when it first reads; until then a
    // checkpoint through it finds no log and copies nothing. A job on this
    // thread must not throw; a failed read leaves the log to the next one.
    try {
      worker.connection->userVersion();
    } catch (const std::exception &e) {
      qCWarning(logDb) << "checkpoint of the mail database failed:" << e.what();
      return;
    }
    // Passive: copies what no reader still needs and never waits for the
    // writer or a reader; what it leaves, the next checkpoint takes.
    const int result =
        sqlite3_wal_checkpoint_v2(worker.connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (result != SQLITE_OK && result != SQLITE_BUSY)
      qCWarning(logDb) << "checkpoint of the mail database failed:" << sqlite3_errstr(result);
  });
  return SQLITE_OK;
}

void MailDatabase::fillSearchIndexInTurns(Worker &worker) {
  if (!worker.connection || worker.fromNewerVersion) return;
  // A job on this thread must not throw. Search reads every row until the
  // index is filled, so a failed turn costs speed, not results; the next
  // opening goes on from where this one stopped.
  try {
    if (SearchIndex::fill(*worker.connection, kSearchFillRows)) return;
  } catch (const std::exception &e) {
    qCWarning(logDb) << "filling the search index failed:" << e.what();
    return;
  }
  {
    // Closing the database ends the filling; the next opening goes on.
    std::lock_guard lock(worker.mutex);
    if (worker.stopping) return;
  }
  // Queued behind the jobs given meanwhile, so they wait one turn at most.
  post(worker, &MailDatabase::fillSearchIndexInTurns);
}

void MailDatabase::post(Worker &worker, std::function<void(Worker &)> job) {
  {
    std::lock_guard lock(worker.mutex);
    worker.jobs.push_back(std::move(job));
  }
  worker.wake.notify_one();
}

void MailDatabase::noteDuration(const std::source_location &caller, std::chrono::steady_clock::duration took) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took);
  if (ms <= kSlowJob) return;
  qCWarning(logDb).noquote() << QStringLiteral("slow database job: %1 took %2 ms")
                                    .arg(shortFunctionName(caller.function_name()), QString::number(ms.count()));
}

SqliteConnection &MailDatabase::connectionOf(Worker &worker) {
  if (!worker.connection) std::rethrow_exception(worker.openError);
  return *worker.connection;
}

std::exception_ptr MailDatabase::explained(Worker &worker, std::exception_ptr error) {
  if (!worker.fromNewerVersion) return error;
  try {
    std::rethrow_exception(error);
  } catch (const NewerMailDatabaseError &) {
    return error;
  } catch (const SqliteError &failure) {
    return std::make_exception_ptr(NewerMailDatabaseError(failure.code(), failure.what()));
  } catch (...) {
    return error;
  }
}

QString MailDatabase::databaseLocation() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  return QDir(dir).filePath(QStringLiteral("mail.db"));
}

QCoro::Task<std::shared_ptr<MailDatabase>> MailDatabase::open() { return openWith(databaseLocation()); }

QCoro::Task<std::shared_ptr<MailDatabase>> MailDatabase::openNew(QString path) {
  std::shared_ptr<MailDatabase> database(new MailDatabase(path));
  auto configuring = database->run(configure);
  database->m_writer->fromNewerVersion = co_await configuring;
  // Every ":memory:" connection is a database of its own: a second one would
  // not see the first one's rows.
  if (path != QStringLiteral(":memory:")) {
    database->startReader();
    database->startCheckpoints();
  }
  post(*database->m_writer, &MailDatabase::fillSearchIndexInTurns);
  co_return database;
}

QCoro::Task<std::shared_ptr<MailDatabase>> MailDatabase::openShared(QString path) {
  std::shared_ptr<MailDatabase> database = co_await openNew(path);
  openDatabases().insert(path, database);
  co_return database;
}

QCoro::Task<std::shared_ptr<MailDatabase>> MailDatabase::openWith(QString path) {
  // Every ":memory:" connection is a database of its own.
  if (path == QStringLiteral(":memory:")) co_return co_await openNew(path);
  const QString key = QFileInfo(path).absoluteFilePath();
  if (std::shared_ptr<MailDatabase> open = openDatabases().value(key).lock()) co_return open;
  // The task is made before it is awaited (GCC 12 coroutine rule, docs/development.md).
  QCoro::Task<std::shared_ptr<MailDatabase>> opening = openings().run(key, [key] { return openShared(key); });
  co_return co_await opening;
}

} // namespace olvik
