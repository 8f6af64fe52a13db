#pragma once

#include <QStringView>

#include <cstddef>
#include <string>

namespace olvik::test {

// A name for one row of a parameterised test, made from the row's own text so a
// failing row reads as what it tests: "<index>_<text>", the text with Latin
// letters and digits kept, Cyrillic spelt in Latin letters and every other run
// of characters made one '_', cut at a readable length; "empty" for no text and
// "symbols" for text with nothing to spell. The index keeps names unique when
// two rows read alike.
std::string paramName(std::size_t index, QStringView text);

// For INSTANTIATE_TEST_SUITE_P rows that carry their own `name`.
inline constexpr auto byRowName = [](const auto &info) { return std::string(info.param.name); };

} // namespace olvik::test
