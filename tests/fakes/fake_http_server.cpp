/*
 * Runs an httplib server on a loopback port and turns each request into a FakeCall that is
 * recorded and then answered. An answer comes from the script queued for that exact method and
 * path if one is left, otherwise from the subclass's handle(). Recorded calls, scripts and delays
 * are shared between server threads and the test under m_mutex, which is released before handle()
 * runs and before any delay is slept. The constructor returns only once the accept loop runs, and
 * stop() has to come before a subclass's members go away.
 */
#include "fakes/fake_http_server.h"

#include <QByteArray>

#include <httplib.h>

#include <algorithm>

namespace olvik::test {

// Names compare without regard to case, so "authorization" finds "Authorization". A missing header
// and an empty one both give an empty string; of several equal names the first in map order wins.
std::string FakeCall::header(const std::string &name) const {
  for (const auto &[key, value] : headers) {
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return value;
  }
  return {};
}

FakeHttpServer::FakeHttpServer() : m_server(std::make_unique<httplib::Server>()) {
  // Enough threads for the concurrency tests, and no keep-alive so that stop() is prompt.
  m_server->new_task_queue = [] { return new httplib::ThreadPool(48); };
  m_server->set_keep_alive_max_count(1);
  const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
    FakeCall call;
    call.method = request.method;
    call.target = request.target;
    // Without a '?' find() gives npos, and substr() then keeps the whole target.
    call.path = request.target.substr(0, request.target.find('?'));
    for (const auto &[key, value] : request.headers) call.headers.emplace(key, value);
    call.body = request.body;

    FakeAnswer answer;
    serve(call, answer);
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    for (const auto &[key, value] : answer.headers) response.set_header(key, value);
    // The provider promises 1024 bytes and fails on its first call, so the client sees a
    // connection that breaks before the body. The answer's own body is ignored here.
    if (answer.reset) {
      // The status line and headers go out; the promised body never does.
      response.set_content_provider(1024, answer.contentType,
                                    [](size_t, size_t, httplib::DataSink &) { return false; });
    } else if (!answer.body.empty()) {
      response.set_content(answer.body, answer.contentType);
    }
  };
  // Catch-all routes (not a pre-routing handler, which runs before the body is read).
  m_server->Get(".*", handler);
  m_server->Post(".*", handler);
  m_server->Put(".*", handler);
  m_server->Delete(".*", handler);
  m_server->Patch(".*", handler);
  // Binding happens before the thread starts, so the port is known and fixed by the time url() can
  // be called.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
  // listen_after_bind runs the accept loop; wait until it is up.
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() { stop(); }

// Safe to repeat: after the first join the thread is no longer joinable, so the base destructor's
// call does nothing when a subclass has already stopped the server.
void FakeHttpServer::stop() {
  if (!m_thread.joinable()) return;
  m_server->stop();
  m_thread.join();
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery), QUrl::StrictMode);
}

void FakeHttpServer::script(std::string method, std::string path, FakeAnswer answer) {
  const std::lock_guard lock(m_mutex);
  m_scripts[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

// Unlike a script, a delay is not used up; it stays until set again for the same key, and adds to
// the answer's own delay.
void FakeHttpServer::delay(std::string method, std::string path, std::chrono::milliseconds delay) {
  const std::lock_guard lock(m_mutex);
  m_delays[{std::move(method), std::move(path)}] = delay;
}

std::vector<FakeCall> FakeHttpServer::calls() const {
  const std::lock_guard lock(m_mutex);
  return m_calls;
}

int FakeHttpServer::callCount(const std::string &method, const std::string &path) const {
  const std::lock_guard lock(m_mutex);
  return int(std::count_if(m_calls.begin(), m_calls.end(),
                           [&](const FakeCall &call) { return call.method == method && call.path == path; }));
}

void FakeHttpServer::clearCalls() {
  const std::lock_guard lock(m_mutex);
  m_calls.clear();
}

void FakeHttpServer::serve(const FakeCall &call, FakeAnswer &answer) {
  std::chrono::milliseconds extraDelay{0};
  {
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
    const auto key = std::make_pair(call.method, call.path);
    if (const auto it = m_delays.find(key); it != m_delays.end()) extraDelay = it->second;
    if (auto it = m_scripts.find(key); it != m_scripts.end() && !it->second.empty()) {
      answer = std::move(it->second.front());
      it->second.pop_front();
      answer.delay += extraDelay;
      return;
    }
  }
  // m_mutex is not recursive, so calling handle() inside the block above would deadlock with
  // implementations that lock it.
  answer = handle(call); // takes the lock itself where it needs state
  answer.delay += extraDelay;
}

ScriptedHttpServer::~ScriptedHttpServer() { stop(); }

void ScriptedHttpServer::serve(std::string path, FakeAnswer answer) {
  const std::lock_guard lock(m_mutex);
  m_routes[std::move(path)] = std::move(answer);
}

FakeAnswer ScriptedHttpServer::handle(const FakeCall &call) {
  const std::lock_guard lock(m_mutex);
  if (const auto it = m_routes.find(call.path); it != m_routes.end() && call.method == "GET") return it->second;
  return FakeAnswer::json(404, "");
}

// Splits before decoding, so an encoded '&' or '=' stays inside its value. "a=1&b=x%2By+z&a=2"
// gives a="2" (the last duplicate wins) and b="x+y z". A key without '=' gets an empty value.
std::map<std::string, std::string> parseQuery(const std::string &query) {
  std::map<std::string, std::string> result;
  const QByteArray text = QByteArray::fromStdString(query);
  for (const QByteArray &pair : text.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    QByteArray key = eq < 0 ? pair : pair.left(eq);
    QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    // Must come before percent-decoding, or a literal plus sent as %2B would turn into a space as
    // well.
    key.replace('+', ' ');
    value.replace('+', ' ');
    result[QByteArray::fromPercentEncoding(key).toStdString()] = QByteArray::fromPercentEncoding(value).toStdString();
  }
  return result;
}

std::string base64Url(const QByteArray &bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

} // namespace olvik::test
