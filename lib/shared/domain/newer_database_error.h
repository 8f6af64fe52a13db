#pragma once

#include <stdexcept>
#include <string>

namespace olvik {

// A statement failed on a mail database whose schema a newer version of the
// program wrote: the failure is that version's tables, not damage, and the
// file is left as it is. `code` is the engine's result code of the failure;
// the user is shown describeMailError's text for it.
class NewerMailDatabaseError : public std::runtime_error {
public:
  NewerMailDatabaseError(int code, const std::string &message) : std::runtime_error(message), m_code(code) {}
  int code() const { return m_code; }

private:
  int m_code;
};

} // namespace olvik
