#pragma once

#include "features/compose/data/outbox_controller.h"

#include <QCoroFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace olvik::test {

// Records what it is given; a delivery can be held until released, or fail.
class ScriptedSender final : public OutgoingSender {
public:
  QList<OutgoingMessage> sent;
  int started = 0;
  bool hold = false;
  std::exception_ptr failure;
  QStringList refused;              // what a send that went out gives back
  std::optional<bool> delivered;    // wasDelivered's answer; none: it fails
  QList<OutgoingMessage> lookedFor; // what wasDelivered was asked about
  // What foundInSent answers, and the messages it was asked about.
  std::optional<bool> inSent;
  QList<OutgoingMessage> searched;

  QCoro::Task<bool> wasDelivered(OutgoingMessage message) override {
    lookedFor.append(message);
    if (!delivered) throw std::runtime_error("lookup failed");
    co_return *delivered;
  }

  QCoro::Task<QStringList> send(OutgoingMessage message) override {
    ++started;
    if (hold) {
      auto gate = std::make_shared<QPromise<void>>();
      gate->start();
      m_gates.append(gate);
      co_await gate->future();
    }
    if (failure) std::rethrow_exception(failure);
    sent.append(message);
    co_return refused;
  }
  QCoro::Task<std::optional<bool>> foundInSent(OutgoingMessage message) override {
    searched.append(message);
    co_return inSent;
  }
  void releaseAll() {
    for (auto &gate : std::exchange(m_gates, {})) gate->finish();
  }

private:
  QList<std::shared_ptr<QPromise<void>>> m_gates;
};

} // namespace olvik::test
