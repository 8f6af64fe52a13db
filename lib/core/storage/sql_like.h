#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvik {

// The SQL LIKE operator with the engine's meaning: "%" matches any run of
// characters, "_" exactly one, the escape character makes the next one plain,
// and ASCII letters match either case (other letters only themselves). Works
// on UTF-8. Patterns made only of "%" and plain text, the shape every search
// uses, are matched as byte substrings, several times faster than the engine's
// own character-by-character walk over Cyrillic text.
bool sqlLike(std::string_view pattern, std::string_view text, std::optional<char32_t> escape);

// A LIKE pattern read once and matched against many texts (a statement's rows).
class SqlLikePattern {
public:
  SqlLikePattern(std::string_view pattern, std::optional<char32_t> escape);

  bool matches(std::string_view text) const;
  std::optional<char32_t> escape() const { return m_escape; }

private:
  std::optional<char32_t> m_escape;
  bool m_valid = true;     // false for a pattern that ends in its escape character
  bool m_plainOnly = true; // no "_": matched by substrings
  bool m_fold = false;     // some segment holds an ASCII letter
  std::vector<char32_t> m_tokens;
  std::vector<std::string> m_segments; // the plain texts between the "%"s, ASCII lower-cased
};

} // namespace olvik
