/*
 * Pins down two strict parsers, one for base64 and one for ISO dates, mostly through tables that
 * pair a text with the value it must give or with nullopt for a refusal. The failing text is
 * printed with each mismatch, so one run reports every bad row. Round trips complement the tables:
 * bytes encoded by Qt must decode to themselves, and a time written as UTC must parse back to the
 * same instant.
 */
#include "util/iso_date_time.h"
#include "util/strict_base64.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace olvik {
namespace {

TEST(StrictBase64, acceptsOnlyCanonicalPaddedStandardBase64) {
  struct Row {
    const char *text;
    std::optional<QByteArray> bytes;
  };
  // Empty text is valid and gives an engaged optional holding no bytes, which differs from the
  // nullopt of a refusal. "TQ==" and "TR==" share the same first eight bits, 0x4D or "M", but R
  // (010001) leaves a 1 among the four unused bits, so only "TQ==" is canonical.
  const Row rows[] = {
      {"", QByteArray()},
      {"TWFu", QByteArray("Man")},
      {"TWE=", QByteArray("Ma")},
      {"TQ==", QByteArray("M")},
      {"+/+/", QByteArray::fromHex("fbffbf")},
      {"TWE", std::nullopt},  // padding missing
      {"TQ=", std::nullopt},  // length not a multiple of four
      {"TR==", std::nullopt}, // non-zero bits in the padding
      {"TWF=", std::nullopt}, // non-zero bits in the padding
      {"T===", std::nullopt}, // three "="
      {"====", std::nullopt},
      {"TQ==TWFu", std::nullopt}, // "=" before the end
      {"TW=u", std::nullopt},
      {"-_-_", std::nullopt}, // URL alphabet
      {"TW Fu", std::nullopt},
      {"TWFu\n", std::nullopt},
      {"TWF\xc3\xa9", std::nullopt},
  };
  for (const Row &row : rows) EXPECT_EQ(decodeBase64Strict(row.text), row.bytes) << row.text;
}

TEST(StrictBase64, decodesWhatQtEncodes) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  // Lengths 0 to 6 meet each remainder modulo 3 at least twice, and so every padding form: none,
  // "=" and "==".
  for (int length = 0; length < 7; ++length)
    EXPECT_EQ(decodeBase64Strict(all.left(length).toBase64()), all.left(length)) << length;
  EXPECT_EQ(decodeBase64Strict(all.toBase64()), all);
}

TEST(IsoDateTime, parsesUtcAndOffsetsStrictly) {
  const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
  };
  struct Row {
    const char *text;
    std::optional<QDateTime> time;
  };
  // An offset is subtracted to reach UTC: 02:30:05+03 becomes 23:30:05 on the day before, and
  // 00:30:05-0100 becomes 01:30:05. A text without a zone is read as UTC, and digits past the
  // milliseconds are cut off, .123456789 giving 123.
  const Row rows[] = {
      {"2026-03-01T12:30:05.123Z", utc(2026, 3, 1, 12, 30, 5, 123)},
      {"2026-03-01T12:30:05Z", utc(2026, 3, 1, 12, 30, 5, 0)},
      {"2026-03-01T12:30:05.123456789Z", utc(2026, 3, 1, 12, 30, 5, 123)},
      {"2026-03-01T12:30:05.5Z", utc(2026, 3, 1, 12, 30, 5, 500)},
      {"2026-03-01 12:30:05z", utc(2026, 3, 1, 12, 30, 5, 0)},
      {"2026-03-01T12:30Z", utc(2026, 3, 1, 12, 30, 0, 0)},
      {"2026-03-01T15:30:05+03:00", utc(2026, 3, 1, 12, 30, 5, 0)},
      {"2026-03-01T00:30:05-0100", utc(2026, 3, 1, 1, 30, 5, 0)},
      {"2026-03-01T02:30:05+03", utc(2026, 2, 28, 23, 30, 5, 0)},
      {"2026-03-01T12:30:05", utc(2026, 3, 1, 12, 30, 5, 0)},
      {"2026-03-01", utc(2026, 3, 1, 0, 0, 0, 0)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0, 0)},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T12:60:00Z", std::nullopt},
      {"2026-03-01T12:30:60Z", std::nullopt},
      {"2026-03-01T12:30:05.Z", std::nullopt},
      {"2026-03-01T12:30:05Z ", std::nullopt},
      {" 2026-03-01T12:30:05Z", std::nullopt},
      {"2026-03-01T12:30:05+3:00", std::nullopt},
      {"2026-03-01T12:30:05+24:00", std::nullopt},
      {"2026-3-1T12:30:05Z", std::nullopt},
      {"20260301T123005Z", std::nullopt},
      {"2026-03-01T", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row &row : rows) EXPECT_EQ(parseIsoDateTime(QString::fromLatin1(row.text)), row.time) << row.text;
}

TEST(IsoDateTime, writesUtcWithMilliseconds) {
  const QDateTime moscow(QDate(2026, 3, 1), QTime(15, 30, 5, 7), QTimeZone(3 * 3600));
  EXPECT_EQ(toIsoDateTimeUtc(moscow), u"2026-03-01T12:30:05.007Z");
  // QDateTime equality compares instants, so the parsed 12:30:05.007 UTC equals 15:30:05.007 at
  // +03:00.
  EXPECT_EQ(parseIsoDateTime(toIsoDateTimeUtc(moscow)), moscow);
}

} // namespace
} // namespace olvik
