#include "shared/widgets/initials.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(SenderInitials, takeTheFirstCharacterOfTheFirstTwoWords) {
  const std::pair<const char *, const char *> rows[] = {
      {"Иван Петров", "ИП"},
      {"jane", "J"},
      {"анна мария петрова", "АМ"},
      {"  o'brien , kate ", "OB"}, // the apostrophe splits the word
      {"!!! ---", "@"},
      {"", "@"},
      {"42 Support", "4S"},
      {"\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA Россия", "\xF0\x9F\x87\xB7\xF0\x9F\x87\xBAР"}, // a flag is one character
      {"e\xCC\x81milie", "E\xCC\x81"}, // e + combining acute stays whole
      {"Ólafur Arnalds", "ÓA"},
  };
  for (const auto &[name, initials] : rows)
    EXPECT_EQ(senderInitials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
}

} // namespace
} // namespace olvik
