#include "support/param_name.h"

#include <QString>

#include <optional>

namespace olvik::test {

namespace {

constexpr std::size_t kMaxTextLength = 48;

// Russian letters in Latin letters, lower case first: а..я, then ё.
constexpr const char *kCyrillic[] = {"a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
                                     "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
                                     "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};

// The Latin spelling of a Latin letter, a digit or a Russian letter (the signs
// spell as nothing); none for anything else.
std::optional<std::string> latinOf(QChar c) {
  if (c.unicode() < 128 && c.isLetterOrNumber()) return std::string(1, char(c.unicode()));
  const char16_t lower = c.toLower().unicode();
  std::string latin;
  if (lower >= u'а' && lower <= u'я')
    latin = kCyrillic[lower - u'а'];
  else if (lower == u'ё')
    latin = "yo";
  else
    return std::nullopt;
  if (c.isUpper() && !latin.empty()) latin[0] = char(latin[0] - 'a' + 'A');
  return latin;
}

} // namespace

std::string paramName(std::size_t index, QStringView text) {
  std::string name = std::to_string(index);
  bool gap = true; // a '_' goes before the next letter or digit
  for (const QChar c : text) {
    const std::optional<std::string> piece = latinOf(c);
    if (!piece) {
      gap = true;
      continue;
    }
    if (piece->empty()) continue;
    if (name.size() + 1 + piece->size() > kMaxTextLength) break;
    if (gap) name += '_';
    gap = false;
    name += *piece;
  }
  if (gap && name.find('_') == std::string::npos) name += text.isEmpty() ? "_empty" : "_symbols";
  return name;
}

} // namespace olvik::test
