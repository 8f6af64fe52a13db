/*
 * Checks how parseAddressList turns free text into contacts. Each case pairs one input with the
 * exact list expected, so order, duplicates and missing names are all compared. Emails come out in
 * lower case, and pieces without an address vanish.
 */
#include "features/compose/domain/address_list.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

MailContact listNamed(const char *email, const char *name) {
  return MailContact{QString::fromUtf8(email), QString::fromUtf8(name)};
}
MailContact listBare(const char *email) { return MailContact{QString::fromUtf8(email), std::nullopt}; }

// The label becomes the suffix of the test name, so it has to be unique and made of plain ASCII
// letters or digits.
struct AddressListCase {
  const char *label;
  std::optional<QString> text;
  QList<MailContact> expected;
};

class ParseAddressListTest : public ::testing::TestWithParam<AddressListCase> {};

TEST_P(ParseAddressListTest, givesTheContactsOfTheText) {
  EXPECT_EQ(parseAddressList(GetParam().text), GetParam().expected);
}

// Commas and semicolons split the text even inside quotes: "Petrov, Ivan" breaks into a piece
// without an address, which is dropped, and a piece that keeps only the name Ivan. An empty quoted
// name becomes nullopt, not an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAddressListTest,
    ::testing::Values(AddressListCase{"absent", std::nullopt, {}}, AddressListCase{"empty", QString(), {}},
                      AddressListCase{"namedCapitalsSemicolonBareCommaWord",
                                      QStringLiteral(" Иван Петров <IVAN@Example.RU>; anna@example.ru , просто слово"),
                                      {listNamed("ivan@example.ru", "Иван Петров"), listBare("anna@example.ru")}},
                      AddressListCase{"quotedNameWithCommaIsSplit",
                                      QStringLiteral("\"Petrov, Ivan\" <ivan@example.ru>"),
                                      {listNamed("ivan@example.ru", "Ivan")}},
                      AddressListCase{"quotesRemovedEmptyNameIsNone",
                                      QStringLiteral("\"\" <a@b.ru>, \"Анна\" <c@d.ru>"),
                                      {listBare("a@b.ru"), listNamed("c@d.ru", "Анна")}},
                      AddressListCase{"duplicatesStayInOrder",
                                      QStringLiteral("b@x.ru,a@x.ru,b@x.ru"),
                                      {listBare("b@x.ru"), listBare("a@x.ru"), listBare("b@x.ru")}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace olvik
