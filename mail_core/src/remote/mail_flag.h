#pragma once

#include <QString>

#include <array>
#include <optional>

namespace olvik {

// A message flag that the application sets: the IMAP \Seen, \Flagged and \Answered.
// A plain value; any thread.
class MailFlag {
public:
  enum Value : quint8 { seen, flagged, answered };
  static constexpr std::array<Value, 3> values{seen, flagged, answered};

  constexpr MailFlag(Value value) : m_value(value) {}
  constexpr operator Value() const { return m_value; }

  QString wireName() const;
  // The IMAP system flag, e.g. "\Seen".
  QString imapName() const;
  // The flag with this wire name, or none.
  static std::optional<MailFlag> parse(const QString &text);

private:
  Value m_value;
};

} // namespace olvik
