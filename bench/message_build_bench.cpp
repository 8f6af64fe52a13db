// Building an outgoing message with many recipients. BM_BuildMessage times the
// builder alone at 1,000, 10,000 and 50,000 To addresses (goal: linear, the
// complexity line says so). BM_SendHoldsTheLoop runs the sender's own path up
// to the connection (checks, build off the event loop) while a zero-interval
// timer ticks on the loop, and reports the longest gap between two ticks
// (goal: under 50 ms at any size).
#include "features/compose/data/mail_sender.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace olvik;

OutgoingMessage manyRecipients(int count) {
  OutgoingMessage message;
  message.account.id = QStringLiteral("bench");
  message.account.email = QStringLiteral("sender@olvik.test");
  message.account.username = message.account.email;
  for (int i = 0; i < count; ++i)
    message.to.append(MailContact{QStringLiteral("reader%1@olvik.test").arg(i), QStringLiteral("Читатель %1").arg(i)});
  message.subject = QStringLiteral("Рассылка");
  message.body = QStringLiteral("Текст письма.\n");
  return message;
}

void BM_BuildMessage(benchmark::State &state) {
  const OutgoingMessage message = manyRecipients(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MailSender::build(message));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildMessage)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_SendHoldsTheLoop(benchmark::State &state) {
  const OutgoingMessage message = manyRecipients(int(state.range(0)));
  MailSender::Services services;
  // The send ends where it would connect: what comes before is what is measured.
  services.credentialsFor = [](EmailAccount) -> QCoro::Task<MailCredentialsPtr> {
    throw std::runtime_error("bench: no server");
    co_return MailCredentialsPtr();
  };
  MailSender sender(services);
  qint64 longestMs = 0;
  for (auto _ : state) {
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    tick.start();
    bool done = false;
    auto sending = [](MailSender &sender, OutgoingMessage message, bool &done) -> QCoro::Task<> {
      try {
        auto task = sender.send(std::move(message));
        co_await task;
      } catch (const std::exception &) {
      }
      done = true;
    }(sender, message, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
    tick.stop();
    longestMs = std::max(longestMs, std::max(longest, sinceTick.elapsed()));
  }
  state.counters["longest_stall_ms"] = double(longestMs);
}
BENCHMARK(BM_SendHoldsTheLoop)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
