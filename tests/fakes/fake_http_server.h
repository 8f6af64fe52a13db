#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace olvik::test {

// One request as a fake peer saw it.
struct FakeCall {
  std::string method;
  std::string target; // path and query exactly as sent (still percent-encoded)
  std::string path;   // the target without its query
  std::multimap<std::string, std::string> headers;
  std::string body;

  std::string header(const std::string &name) const;
};

// A scripted answer.
struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::multimap<std::string, std::string> headers;
  std::chrono::milliseconds delay{0}; // the answer waits this long
  bool reset = false;                 // headers go out, then the connection is dropped

  static FakeAnswer json(int status, std::string body) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
  }
  static FakeAnswer redirect(std::string location, int status = 302) {
    return json(status, "").withHeader("Location", std::move(location));
  }
  FakeAnswer withHeader(std::string name, std::string value) && {
    headers.emplace(std::move(name), std::move(value));
    return std::move(*this);
  }
  FakeAnswer withDelay(std::chrono::milliseconds value) && {
    delay = value;
    return std::move(*this);
  }
  FakeAnswer withReset() && {
    reset = true;
    return std::move(*this);
  }
};

// An HTTP server on 127.0.0.1 (a free port) running on its own threads, for the
// fake peers of the tests. Every request is recorded; an answer scripted for a
// method and path is used once, before the peer's own behaviour (handle()).
// Thread-safe: handlers run on the server's threads, tests read on theirs.
class FakeHttpServer {
public:
  FakeHttpServer();
  virtual ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer &) = delete;
  FakeHttpServer &operator=(const FakeHttpServer &) = delete;

  int port() const { return m_port; }
  // Stops serving; every subclass calls it first in its destructor, so no
  // request reaches a half-destroyed peer.
  void stop();
  QUrl url(const QString &pathAndQuery = {}) const;

  // Answers the next request for method and path (as sent, encoded) with answer.
  void script(std::string method, std::string path, FakeAnswer answer);
  // Delays every answer of method and path (scripted or not) by delay.
  void delay(std::string method, std::string path, std::chrono::milliseconds delay);

  std::vector<FakeCall> calls() const;
  int callCount(const std::string &method, const std::string &path) const;
  void clearCalls();

protected:
  // The peer's own behaviour for a request nothing was scripted for.
  virtual FakeAnswer handle(const FakeCall &call) = 0;
  mutable std::mutex m_mutex; // guards the state of subclasses too

private:
  void serve(const FakeCall &call, FakeAnswer &answer);

  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::map<std::pair<std::string, std::string>, std::deque<FakeAnswer>> m_scripts;
  std::map<std::pair<std::string, std::string>, std::chrono::milliseconds> m_delays;
  std::vector<FakeCall> m_calls;
};

// A server that answers only what the test scripted, or 404.
class ScriptedHttpServer : public FakeHttpServer {
public:
  ~ScriptedHttpServer() override;
  // Every GET of path (without query) gets this answer, until changed.
  void serve(std::string path, FakeAnswer answer);

protected:
  FakeAnswer handle(const FakeCall &call) override;

private:
  std::map<std::string, FakeAnswer> m_routes;
};

// Helpers for fakes that speak forms and URLs.
std::map<std::string, std::string> parseQuery(const std::string &query);
std::string base64Url(const QByteArray &bytes);

} // namespace olvik::test
