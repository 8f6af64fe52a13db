#pragma once

#include <stdexcept>
#include <string>

namespace olvik {

// A failure reported by the SQL engine. The message is Russian with the
// engine's own text appended; `code` is the engine's extended result code, for
// callers that react to a busy, full or corrupt database.
class SqliteError : public std::runtime_error {
public:
  SqliteError(int code, const std::string &message) : std::runtime_error(message), m_code(code) {}
  int code() const { return m_code; }

private:
  int m_code;
};

} // namespace olvik
