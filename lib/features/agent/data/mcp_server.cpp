#include "features/agent/data/mcp_server.h"

#include "features/agent/domain/mcp_http_checks.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace olvik {

Q_LOGGING_CATEGORY(logAgent, "olvik.agent", QtWarningMsg)

namespace {

using namespace std::chrono_literals;

// How long a request thread sleeps between looks at whether the server stopped.
constexpr auto kStopPoll = 20ms;

void answerEmpty(httplib::Response &response, int status, bool closeAfter) {
  response.status = status;
  if (closeAfter) response.set_header("Connection", "close");
}

bool carriesBody(const httplib::Request &request) {
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

std::string compact(const json::Json &json) { return json.dump(-1, ' ', false, json::Json::error_handler_t::replace); }

} // namespace

// What the request threads share with the event loop: the HTTP server, its
// listening thread and the flag that tells waiting requests to give up.
struct McpServer::Bound : std::enable_shared_from_this<McpServer::Bound> {
  httplib::Server http;
  std::thread listening;
  std::atomic<bool> stopping{false};

  // Hands the message to the event loop and waits for the protocol's answer;
  // none for a notification. Throws when the server stops meanwhile.
  std::optional<json::Json> answer(std::shared_ptr<const McpProtocol> protocol, json::Json message) {
    auto promise = std::make_shared<std::promise<std::optional<json::Json>>>();
    std::future<std::optional<json::Json>> future = promise->get_future();
    // Posted to the application object, which outlives every server; a server
    // stopped meanwhile answers nothing more.
    const std::weak_ptr<Bound> alive = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, protocol, message = std::move(message), promise]() mutable {
          const std::shared_ptr<Bound> self = alive.lock();
          if (!self || self->stopping) {
            promise->set_exception(std::make_exception_ptr(std::runtime_error("сервер остановлен")));
            return;
          }
          runDetached(logAgent(), "agent request",
                      [protocol, message = std::move(message), promise]() -> QCoro::Task<> {
                        try {
                          promise->set_value(co_await protocol->handle(message));
                        } catch (...) {
                          promise->set_exception(std::current_exception());
                        }
                      });
        },
        Qt::QueuedConnection);
    while (future.wait_for(kStopPoll) == std::future_status::timeout)
      if (stopping) throw std::runtime_error("сервер остановлен");
    return future.get();
  }
};

McpServer::McpServer(std::shared_ptr<const McpProtocol> protocol, QString token, quint16 port)
    : m_protocol(std::move(protocol)), m_token(std::move(token)), m_port(port) {}

McpServer::~McpServer() { stop(); }

void McpServer::start() {
  if (m_bound) return;
  auto bound = std::make_shared<Bound>();
  httplib::Server &http = bound->http;
  // SO_REUSEADDR only: the library's default would also share the port
  // (SO_REUSEPORT) with a second copy of the program.
  // Without TCP_NODELAY (inherited by the accepted sockets) the body, written
  // after the head, waits for the peer's delayed ACK: 40 ms on every answer.
  http.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  http.set_keep_alive_timeout(2);
  http.set_payload_max_length(kMcpMaxBody);

  const QByteArray token = m_token.toUtf8();
  http.set_pre_routing_handler([token](const httplib::Request &request, httplib::Response &response) {
    McpRequestHead head{QByteArray::fromStdString(request.method),
                        QByteArray::fromStdString(request.path),
                        QByteArray::fromStdString(request.remote_addr),
                        {}};
    for (const auto &[name, value] : request.headers)
      head.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    const std::optional<McpEarlyAnswer> early = checkMcpRequest(head, token);
    if (!early) return httplib::Server::HandlerResponse::Unhandled;
    if (early->status == 500) qCWarning(logAgent) << "MCP: a header was given more than once";
    // The body is left unread, so the connection cannot carry another request.
    answerEmpty(response, early->status, carriesBody(request));
    if (!early->header.isEmpty()) response.set_header(early->header.toStdString(), early->headerValue.toStdString());
    return httplib::Server::HandlerResponse::Handled;
  });

  const std::shared_ptr<const McpProtocol> protocol = m_protocol;
  const std::weak_ptr<Bound> weak = bound;
  auto respond = [protocol, weak](const std::string &body, httplib::Response &response) {
    const std::shared_ptr<Bound> self = weak.lock();
    if (!self) return answerEmpty(response, 500, true);
    json::Json message;
    try {
      message = json::Json::parse(body);
    } catch (const json::Json::exception &) {
      response.status = 200;
      response.set_content(compact(McpProtocol::errorResponse(nullptr, -32700, QStringLiteral("Не JSON"))),
                           "application/json");
      return;
    }
    try {
      const std::optional<json::Json> answer = self->answer(protocol, std::move(message));
      if (!answer) return answerEmpty(response, 202, false);
      response.status = 200;
      response.set_content(compact(*answer), "application/json");
    } catch (const std::exception &error) {
      qCWarning(logAgent).noquote() << "MCP:" << QString::fromUtf8(error.what());
      answerEmpty(response, 500, true);
    }
  };
  // A POST without a body does not reach the content reader.
  http.Post("/mcp", [respond](const httplib::Request &request, httplib::Response &response) {
    respond(request.body, response);
  });
  http.Post("/mcp", [respond](const httplib::Request &request, httplib::Response &response,
                              const httplib::ContentReader &reader) {
    bool tooLarge = false;
    if (request.has_header("Content-Length")) {
      bool number = false;
      const qint64 length = QByteArray::fromStdString(request.get_header_value("Content-Length")).toLongLong(&number);
      if (!number) return answerEmpty(response, 400, true);
      tooLarge = length > kMcpMaxBody;
    }
    std::string body;
    if (!tooLarge) {
      reader([&](const char *data, size_t size) {
        if (body.size() + size > size_t(kMcpMaxBody)) {
          tooLarge = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
    }
    if (tooLarge) return answerEmpty(response, 413, true);
    respond(body, response);
  });

  if (!http.bind_to_port("127.0.0.1", m_port)) {
    throw McpBindError(QStringLiteral("Порт %1 занят").arg(m_port).toStdString());
  }
  bound->listening = std::thread([&http] { http.listen_after_bind(); });
  // The library's stop() does nothing until the listening thread has begun, so
  // a stop that came first would leave the port bound.
  while (!http.is_running()) std::this_thread::yield();
  m_bound = std::move(bound);
  m_running = true;
}

void McpServer::stop() {
  if (!m_bound) return;
  std::shared_ptr<Bound> bound = std::move(m_bound);
  m_running = false;
  bound->stopping = true;
  bound->http.stop();
  // Idle kept-alive connections end within their time-out; waiting for them here
  // would hold the event loop, so a thread of its own waits and frees the server.
  std::thread([bound = std::move(bound)] {
    if (bound->listening.joinable()) bound->listening.join();
  }).detach();
}

} // namespace olvik
