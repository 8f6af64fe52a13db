// The agent server under load: requests per second and the 99th percentile of
// the answer time for ping, tools/list and list_messages (over 100,000 cached
// messages in 3 accounts) at 1, 16 and 64 loopback connections, each a
// keep-alive HTTP client on a thread of its own, while the event loop answers;
// and ping's answer time while a slow tool call is running.
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/agent/data/mail_tools.h"
#include "features/agent/data/mcp_server.h"
#include "mail_fixture.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace olvik::bench {
namespace {

using Json = json::Json;
using Clock = std::chrono::steady_clock;

// The server is created with this token, and each client sends it as its bearer token.
const char *kToken = "bench-token";
// Ends the slow tool's wait. It has to be false before a slow call starts, or that call returns at
// once.
std::atomic<bool> g_releaseSlow{false};

// Port 0 lets the system choose a port. The probe closes when it goes out of scope, which leaves
// the number for the server to bind.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

EmailAccount benchAccount(int n) {
  const std::string id = "account-" + std::to_string(n);
  return EmailAccount::fromJson(Json{{"id", id},
                                     {"email", id + "@olvik.test"},
                                     {"username", id},
                                     {"imap", {{"host", "127.0.0.1"}, {"port", 993}, {"security", "tls"}}},
                                     {"smtp", {{"host", "127.0.0.1"}, {"port", 465}, {"security", "tls"}}}});
}

// A tool that lasts until g_releaseSlow is set. It checks the flag every 5 ms and suspends on a
// timer in between, so the event loop stays free to answer other requests.
McpTool slowTool() {
  return McpTool{QStringLiteral("slow"),
                 QStringLiteral("Медленный"),
                 QString(),
                 Json::object(),
                 [](Json) -> QCoro::Task<Json> {
                   while (!g_releaseSlow) {
                     QTimer timer;
                     timer.setSingleShot(true);
                     timer.start(std::chrono::milliseconds(5));
                     co_await timer;
                   }
                   co_return Json::object();
                 },
                 true,
                 false};
}

// The database, the cache with its corpus, the tools and the running server.
struct Server {
  // The order of the members matters: they are destroyed in reverse, so the server goes before the
  // tools, the tools before the cache they point into, and the directory with the database file
  // last.
  QTemporaryDir dir;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<MailTools> tools;
  std::unique_ptr<McpServer> server;
  // Initialised before the constructor body runs, so it is already set when the server is given
  // it.
  quint16 port = freePort();

  // The first call builds everything, corpus included. The benchmarks therefore call it before
  // they start a clock.
  static Server &get() {
    static Server server;
    return server;
  }

private:
  Server() {
    database = await(MailDatabase::openWith(dir.filePath("mail.db")));
    cache = std::make_unique<MailCache>(database, [] {});
    writeCorpus(*cache, *database);
    const QList<EmailAccount> accounts{benchAccount(1), benchAccount(2), benchAccount(3)};
    tools = std::make_unique<MailTools>(
        MailTools::Services{[accounts] { return accounts; }, cache.get(), nullptr, nullptr, nullptr, {}});
    // The tool list is put together on each call of this function, with the slow tool added, so
    // tools/list reports that one too. Capturing this is sound because the single instance never
    // moves.
    auto protocol = std::make_shared<McpProtocol>([this] { return tools->tools(false) + QList<McpTool>{slowTool()}; },
                                                  QStringLiteral("bench"), mcpInstructions());
    server = std::make_unique<McpServer>(std::move(protocol), QString::fromLatin1(kToken), port);
    server->start();
  }
};

// The parameters are spliced in as they are, so they must be valid JSON; the method name is put in
// quotes here. The id can stay 1 because a client waits for each answer before it sends again.
std::string body(const char *method, const char *params = "{}") {
  return std::string(R"({"jsonrpc":"2.0","id":1,"method":")") + method + R"(","params":)" + params + "}";
}

// `total` requests over `connections` clients; gives each answer's time in microseconds.
std::vector<double> load(int connections, int total, const std::string &request) {
  const quint16 port = Server::get().port;
  // One list per client, so the threads record their times without a lock.
  std::vector<std::vector<double>> times(static_cast<size_t>(connections));
  // Tells the main thread when to stop turning the event loop, which is where the server answers.
  std::atomic<int> running{connections};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers headers{{"Authorization", std::string("Bearer ") + kToken}};
      // Deals the requests out in strides: of 2000 over 64 connections, clients 0 to 15 send 32
      // each and the others 31, which adds up to 2000.
      for (int i = c; i < total; i += connections) {
        const auto start = Clock::now();
        const auto answer = client.Post("/mcp", headers, request, "application/json");
        // A failed request is only counted; its time still enters the results, so a run that
        // reports failures has distorted figures.
        if (!answer || answer->status != 200) ++failures;
        // The client connects on its first request, so the first time in each list includes
        // opening the connection.
        times[size_t(c)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      --running;
    });
  }
  while (running > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  // By now each client has finished its requests. Joining any earlier would block the event loop
  // that they need for their answers.
  for (std::thread &client : clients) client.join();
  if (failures > 0) std::fprintf(stderr, "%d requests failed\n", int(failures));
  std::vector<double> all;
  for (const auto &list : times) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Takes a copy to sort. The index is the fraction times the count, capped at the last one: 2000
// values at 0.50 give index 1000, and at 1.0 index 1999 instead of 2000. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void run(benchmark::State &state, const std::string &request, int total) {
  Server::get();
  const int connections = int(state.range(0));
  std::vector<double> all;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<double> times = load(connections, total, request);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The benchmarks are registered with manual time, so this wall time of the whole load is what
    // gets reported.
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    all.insert(all.end(), times.begin(), times.end());
  }
  // Answers from all connections over wall time, so this is the server's total rate and not that
  // of one connection.
  state.counters["requests_per_s"] = double(all.size()) / seconds;
  state.counters["p50_ms"] = percentile(all, 0.50) / 1000;
  state.counters["p99_ms"] = percentile(all, 0.99) / 1000;
}

void BM_Ping(benchmark::State &state) { run(state, body("ping"), 2000); }
void BM_ToolsList(benchmark::State &state) { run(state, body("tools/list"), 2000); }
void BM_ListMessages(benchmark::State &state) {
  run(state, body("tools/call", R"({"name":"list_messages","arguments":{"limit":20}})"), 500);
}

// Ping on its own connection while another connection waits for a slow tool.
void BM_PingWhileSlowToolRuns(benchmark::State &state) {
  Server::get();
  const quint16 port = Server::get().port;
  // Reset before the thread starts, since an earlier run of this benchmark leaves it true.
  g_releaseSlow = false;
  std::atomic<bool> slowDone{false};
  std::thread slow([port, &slowDone] {
    httplib::Client client("127.0.0.1", port);
    // The slow answer is held back for the whole measurement, so the read timeout has to outlast
    // it.
    client.set_read_timeout(60, 0);
    client.Post("/mcp", {{"Authorization", std::string("Bearer ") + kToken}}, body("tools/call", R"({"name":"slow"})"),
                "application/json");
    // Set whether or not the request succeeded, so the wait below ends in either case.
    slowDone = true;
  });
  std::vector<double> all;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // load turns the event loop, so the slow call is taken up and polled during the pings.
    std::vector<double> times = load(1, 1000, body("ping"));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    all.insert(all.end(), times.begin(), times.end());
  }
  g_releaseSlow = true;
  // The slow call answers on the event loop, which must keep turning until it has.
  while (!slowDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  slow.join();
  state.counters["requests_per_s"] = double(all.size()) / seconds;
  state.counters["p50_ms"] = percentile(all, 0.50) / 1000;
  state.counters["p99_ms"] = percentile(all, 0.99) / 1000;
}

// The argument is the number of connections. One iteration is enough, because it already holds the
// full 2000 requests.
BENCHMARK(BM_Ping)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolsList)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMessages)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingWhileSlowToolRuns)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace olvik::bench

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; anything left over is reported and ends
  // the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
