#pragma once

#include <stdexcept>
#include <string>

namespace olvik {

// The system's password store (the keyring) did not do what was asked: no
// keyring answered, it stayed locked, or access was refused. The message says
// in Russian which operation failed and why, never the secret; the user is
// shown describeMailError's text for it.
class SecureStoreError : public std::runtime_error {
public:
  explicit SecureStoreError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace olvik
