#include "core/settings/json_preferences_store.h"

#include <QCoroFuture>
#include <QFile>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace olvik {

using Json = nlohmann::ordered_json;

struct JsonPreferencesStore::State {
  QString path;
  Json values = Json::object();
  quint64 generation = 0; // bumped by every change
  quint64 written = 0;    // the generation that is on disk
  struct Write {
    quint64 id;
    quint64 generation; // what the write covers
    QFuture<QString> result;
  };
  std::optional<Write> writing;
  quint64 nextWriteId = 0;
  QThreadPool pool; // one thread, so writes land in the order they started
};

namespace {

QByteArray serialize(const Json &values) {
  std::string text = values.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  return QByteArray::fromStdString(text);
}

// Runs on the writer thread; returns the error text, empty on success.
QString writeFile(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    return error;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

std::runtime_error writeError(const QString &path, const QString &reason) {
  return std::runtime_error("Не удалось сохранить настройки в " + path.toStdString() + ": " + reason.toStdString());
}

Json toJson(const PreferenceValue &value) {
  return std::visit(
      [](const auto &v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) {
          return v.toStdString();
        } else if constexpr (std::is_same_v<T, QStringList>) {
          Json list = Json::array();
          for (const QString &item : v) list.push_back(item.toStdString());
          return list;
        } else {
          return v;
        }
      },
      value);
}

} // namespace

// Records the outcome of a finished write. Whoever resumes first after it ends
// (its starter or a waiter) does this: a waiter can resume before the starter
// when the write ended before anyone returned to the event loop, and then it
// must not find the finished write still "running" and wait on it forever.
void JsonPreferencesStore::settle(State &state, quint64 writeId, quint64 generation, const QString &error) {
  if (state.writing && state.writing->id == writeId) state.writing.reset();
  if (error.isEmpty()) state.written = std::max(state.written, generation);
}

QCoro::Task<> JsonPreferencesStore::persist(std::shared_ptr<State> state, quint64 wanted) {
  while (state->written < wanted) {
    if (state->writing) {
      // Someone else's write is on its way; its starter hears of its failure,
      // and we write again below if it did not cover our change.
      const State::Write running = *state->writing;
      const QString error = co_await running.result;
      settle(*state, running.id, running.generation, error);
      continue;
    }
    const quint64 generation = state->generation;
    const quint64 id = ++state->nextWriteId;
    const QString path = state->path;
    QByteArray bytes = serialize(state->values);
    const QFuture<QString> write =
        QtConcurrent::run(&state->pool, [path, bytes = std::move(bytes)] { return writeFile(path, bytes); });
    state->writing = State::Write{id, generation, write};
    const QString error = co_await write;
    settle(*state, id, generation, error);
    if (!error.isEmpty()) throw writeError(path, error);
  }
}

JsonPreferencesStore::JsonPreferencesStore(QString path) : m_state(std::make_shared<State>()) {
  m_state->path = std::move(path);
  m_state->pool.setMaxThreadCount(1);
  QFile file(m_state->path);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Не удалось открыть файл настроек " + m_state->path.toStdString() + ": " +
                             file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  Json parsed = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    throw std::runtime_error("Файл настроек повреждён: " + m_state->path.toStdString());
  m_state->values = std::move(parsed);
}

JsonPreferencesStore::~JsonPreferencesStore() {
  m_state->pool.waitForDone();
  if (m_state->written >= m_state->generation) return;
  // The last changes would be lost at exit otherwise; nobody is left to hear of a failure.
  writeFile(m_state->path, serialize(m_state->values));
  m_state->written = m_state->generation;
}

const QString &JsonPreferencesStore::path() const { return m_state->path; }

QStringList JsonPreferencesStore::keys() const {
  QStringList keys;
  for (const auto &item : m_state->values.items()) keys.append(QString::fromStdString(item.key()));
  return keys;
}

bool JsonPreferencesStore::contains(const QString &key) const { return m_state->values.contains(key.toStdString()); }

std::optional<PreferenceValue> JsonPreferencesStore::value(const QString &key) const {
  const auto it = m_state->values.find(key.toStdString());
  if (it == m_state->values.end()) return std::nullopt;
  const Json &stored = *it;
  switch (stored.type()) {
  case Json::value_t::boolean: return stored.get<bool>();
  case Json::value_t::number_integer: return stored.get<qint64>();
  case Json::value_t::number_unsigned:
    if (stored.get<quint64>() <= quint64(std::numeric_limits<qint64>::max())) return qint64(stored.get<quint64>());
    break;
  case Json::value_t::string: return QString::fromStdString(stored.get<std::string>());
  case Json::value_t::array: {
    QStringList list;
    for (const Json &item : stored) {
      if (!item.is_string()) {
        list.clear();
        break;
      }
      list.append(QString::fromStdString(item.get<std::string>()));
    }
    if (list.size() == qsizetype(stored.size())) return list;
    break;
  }
  default: break;
  }
  throw std::runtime_error("Настройка «" + key.toStdString() + "» хранит значение неизвестного типа");
}

QCoro::Task<> JsonPreferencesStore::setValue(QString key, PreferenceValue value) {
  m_state->values[key.toStdString()] = toJson(value);
  ++m_state->generation;
  return persist(m_state, m_state->generation);
}

QCoro::Task<> JsonPreferencesStore::remove(QString key) {
  if (m_state->values.erase(key.toStdString()) > 0) ++m_state->generation;
  return persist(m_state, m_state->generation);
}

} // namespace olvik
