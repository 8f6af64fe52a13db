#include "classification/verification_code.h"

#include "support/param_name.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

struct CodeRow {
  const char16_t *text;
  const char16_t *code; // nullptr: no code
};

void PrintTo(const CodeRow &row, std::ostream *os) { *os << QString::fromUtf16(row.text).toStdString(); }

const auto kRowName = [](const auto &info) { return test::paramName(info.index, QStringView(info.param.text)); };

// Codes as printable text, "(none)" for no code.
std::string expected(const char16_t *code) { return code ? QString::fromUtf16(code).toStdString() : "(none)"; }
std::string found(const QString &subject, const QString &preview) {
  const std::optional<QString> code = extractVerificationCode(subject, preview);
  return code ? code->toStdString() : "(none)";
}

class FindCode : public ::testing::TestWithParam<CodeRow> {};

TEST_P(FindCode, inSubject) { EXPECT_EQ(found(QString::fromUtf16(GetParam().text), {}), expected(GetParam().code)); }

TEST_P(FindCode, inPreviewWhenSubjectHasNone) {
  EXPECT_EQ(found(u"Добро пожаловать"_qs, QString::fromUtf16(GetParam().text)), expected(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FindCode,
    ::testing::Values(CodeRow{u"Ваш код: 123456", u"123456"}, CodeRow{u"Ваш код: 123 456", u"123456"},
                      CodeRow{u"Код 12-34-56 для входа", u"123456"}, CodeRow{u"КОД ПОДТВЕРЖДЕНИЯ 4821", u"4821"},
                      CodeRow{u"Код:\u00A0123\u00A0456", u"123456"}, CodeRow{u"pin-код 0042", u"0042"},
                      CodeRow{u"Your verification code is 739201", u"739201"},
                      CodeRow{u"G-123456 is your Google verification code", u"123456"},
                      CodeRow{u"Use code 58291043 to sign in", u"58291043"},
                      CodeRow{u"Одноразовый пароль: 9921", u"9921"}, CodeRow{u"Your OTP: 314159", u"314159"},
                      CodeRow{u"Your code: AB12CD", u"AB12CD"}, CodeRow{u"Введите K7M2Q в приложении", u"K7M2Q"},
                      // No keyword, or a word that merely starts like one.
                      CodeRow{u"Use 739201 to sign in", nullptr}, CodeRow{u"Кодекс 123456", nullptr},
                      CodeRow{u"", nullptr}),
    kRowName);

INSTANTIATE_TEST_SUITE_P(NotCodes, FindCode,
                         ::testing::Values(
                             // Years: only right after the keyword.
                             CodeRow{u"Код 2024", u"2024"}, CodeRow{u"Код: 1999", u"1999"},
                             CodeRow{u"Код подтверждения для отчёта 2024", nullptr},
                             CodeRow{u"© 2024 Магазин. Ваш код: 5512", u"5512"},
                             // Prices, percentages, decimals, sizes.
                             CodeRow{u"Код 1500 ₽", nullptr}, CodeRow{u"Код 1500₽", nullptr},
                             CodeRow{u"код 1500 руб.", nullptr}, CodeRow{u"code 4500%", nullptr},
                             CodeRow{u"Code 1234.56", nullptr}, CodeRow{u"код 1234,50", nullptr},
                             CodeRow{u"Code 2500 USD", nullptr}, CodeRow{u"Код 1024 МБ", nullptr},
                             // Order and reference numbers.
                             CodeRow{u"Ваш код доступа к заказу № 845123", nullptr}, CodeRow{u"Code # 123456", nullptr},
                             CodeRow{u"Code for No. 123456", nullptr}, CodeRow{u"Code #123456", nullptr},
                             // Keywords of promotions, tracking and orders do not count.
                             CodeRow{u"Промокод 123456", nullptr}, CodeRow{u"Трек-код 12345678", nullptr},
                             CodeRow{u"Код заказа 123456", nullptr}, CodeRow{u"Код скидки 7777", nullptr},
                             CodeRow{u"Promo code SALE2024", nullptr}, CodeRow{u"Coupon code 5555", nullptr},
                             CodeRow{u"Tracking code 12345678", nullptr}, CodeRow{u"QR-код 123456", nullptr},
                             CodeRow{u"Штрихкод 46001234", nullptr}, CodeRow{u"ПРОМОКОД 123456", nullptr},
                             // Too long, glued to letters, part of an address, a time or a phone number.
                             CodeRow{u"Ваш код 123456789", nullptr}, CodeRow{u"code abc123456", nullptr},
                             CodeRow{u"code sent to 123456@mail.ru", nullptr}, CodeRow{u"Код 12:30", nullptr},
                             CodeRow{u"Код придёт на +7 999 123-45-67", nullptr},
                             // A word of capitals without digits, and the keyword itself.
                             CodeRow{u"Your code is READY", nullptr}, CodeRow{u"CODE12 is your code", nullptr}),
                         kRowName);

// Gaps are measured from the candidate's end to the keyword's start (at most
// 40 characters) or from the keyword's end to the candidate's start (at most 60).
TEST(FindCode, keepsToDistanceLimits) {
  const auto before = [](int gap) { return u"123456"_qs + QString(gap, u' ') + u"код"_qs; };
  const auto after = [](int gap) { return u"код"_qs + QString(gap, u' ') + u"123456"_qs; };
  EXPECT_EQ(found(before(40), {}), "123456");
  EXPECT_EQ(found(before(41), {}), "(none)");
  EXPECT_EQ(found(after(60), {}), "123456");
  EXPECT_EQ(found(after(61), {}), "(none)");
  // Alphanumeric codes must stand within 20 characters.
  EXPECT_EQ(found(u"code"_qs + QString(20, u' ') + u"AB12CD"_qs, {}), "AB12CD");
  EXPECT_EQ(found(u"code"_qs + QString(21, u' ') + u"AB12CD"_qs, {}), "(none)");
}

TEST(FindCode, prefersTheNearestDigitCandidateThenTheFirst) {
  EXPECT_EQ(found(u"Код: 123456 или запасной 654321"_qs, {}), "123456");
  EXPECT_EQ(found(u"Запасной 654321, основной код 123456"_qs, {}), "123456");
  EXPECT_EQ(found(u"111111 код 222222"_qs, {}), "111111");
  // A digit code beats a nearer alphanumeric one.
  EXPECT_EQ(found(u"Код AB12C, резерв 4321"_qs, {}), "4321");
  // Alphanumeric: the first one near a keyword, not the nearest.
  EXPECT_EQ(found(u"AAA111 BBB222 code CCC333"_qs, {}), "AAA111");
}

TEST(FindCode, aStoppedKeywordLeavesOthersWorking) { EXPECT_EQ(found(u"Промокод 5555 и код 123456"_qs, {}), "123456"); }

TEST(ExtractVerificationCode, subjectWinsOverANearerCodeInThePreview) {
  EXPECT_EQ(found(u"Код для входа в Госуслуги — 482913"_qs, u"code 555555"_qs), "482913");
  EXPECT_EQ(found(u"Вход в аккаунт"_qs, u"Код: 555555. Никому не сообщайте."_qs), "555555");
}

} // namespace
} // namespace olvik
