#pragma once

#include "util/single_flight.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace olvik {

class SecureStore;

// Where the push content key comes from: the 32-byte key the relay seals this
// installation's pushes with. No value when it cannot be had.
class PushKeyStore {
public:
  virtual ~PushKeyStore() = default;
  virtual QCoro::Task<std::optional<QByteArray>> contentKey() = 0;
};

// The key kept as base64 under "relay.push_key" in secure storage, made once
// with PushCipher::newKey when absent and then never replaced. Read once and
// kept in memory; a failed read (or stored text that is not the base64 of 32
// bytes) gives no value and is tried again on the next call. Concurrent first
// calls share one read, so two keys are never made. Event-loop thread; lives as
// long as the container.
class PlatformPushKeyStore final : public PushKeyStore {
public:
  explicit PlatformPushKeyStore(SecureStore &secureStore);

  QCoro::Task<std::optional<QByteArray>> contentKey() override;

private:
  QCoro::Task<std::optional<QByteArray>> load();

  SecureStore &m_secureStore;
  std::optional<QByteArray> m_key;
  SingleFlight<int, std::optional<QByteArray>> m_loading;
};

} // namespace olvik
