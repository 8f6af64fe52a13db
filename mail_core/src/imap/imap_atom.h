#pragma once

namespace olvik {

// Atom characters of RFC 3501 section 9, less the list and resp specials: what
// the parser reads as one atom and what a command may send without quoting.
constexpr bool isImapAtomChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  switch (c) {
  case '(':
  case ')':
  case '{':
  case '%':
  case '*':
  case '"':
  case '\\':
  case ']': return false;
  default: return true;
  }
}

} // namespace olvik
