/*
 * Pins the Russian wording of storage limits and sizes. Limits are passed in megabytes and sizes
 * in bytes, so the summary, which joins the two, takes one argument in each unit.
 */
#include "features/settings/domain/storage_texts.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

constexpr qint64 kTextsMebibyte = 1024 * 1024;

TEST(StorageTexts, limitsReadInMegabytesBelowAGigabyteAndInWholeGigabytesFromIt) {
  const struct {
    qint64 megabytes;
    const char *text;
  } cases[] = {{100, "100 МБ"}, {250, "250 МБ"}, {500, "500 МБ"}, {1023, "1023 МБ"}, {1024, "1 ГБ"}, {2048, "2 ГБ"}};
  for (const auto &c : cases) EXPECT_EQ(megabytesText(c.megabytes), QString::fromUtf8(c.text)) << c.megabytes;
}

TEST(StorageTexts, sizesAreFileSizesAndNothingStoredReadsZeroMegabytes) {
  // Zero is a case of its own: it reads in megabytes, while 1023 still reads in bytes. One
  // mebibyte keeps a decimal and ten do not.
  EXPECT_EQ(storageSizeText(0), QStringLiteral("0 МБ"));
  EXPECT_EQ(storageSizeText(1023), QStringLiteral("1023 Б"));
  EXPECT_EQ(storageSizeText(kTextsMebibyte), QStringLiteral("1,0 МБ"));
  EXPECT_EQ(storageSizeText(10 * kTextsMebibyte), QStringLiteral("10 МБ"));
}

TEST(StorageTexts, summaryIsEverythingStoredOfTheLimitOrCountingWhileUnknown) {
  EXPECT_EQ(storageSummary(std::nullopt, 250), QStringLiteral("Считаем…"));
  EXPECT_EQ(storageSummary(StorageUsage{}, 250), QStringLiteral("0 МБ из 250 МБ"));
  // The parts are added before formatting: 6 + 3 + 1 = 10 mebibytes, against a limit of 1024
  // megabytes that reads as one gigabyte.
  EXPECT_EQ(storageSummary(StorageUsage{6 * kTextsMebibyte, 3 * kTextsMebibyte, 1 * kTextsMebibyte}, 1024),
            QStringLiteral("10 МБ из 1 ГБ"));
}

} // namespace
} // namespace olvik
