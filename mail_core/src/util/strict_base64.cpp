/*
 * Decodes base64 in groups of four characters, each packed into 24 bits through a compile-time
 * table that maps a byte to its 6-bit value or to -1. One bad group discards the whole output.
 */
#include "util/strict_base64.h"

#include <array>

namespace olvik {

namespace {

constexpr std::array<qint8, 256> makeDecodeTable() {
  std::array<qint8, 256> table{};
  table.fill(-1);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = qint8(i);
  return table;
}

constexpr std::array<qint8, 256> kDecode = makeDecodeTable();

} // namespace

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
  const qsizetype length = text.size();
  if (length % 4 != 0) return std::nullopt;
  qsizetype padding = 0;
  if (length > 0 && text[length - 1] == '=') ++padding;
  if (length > 1 && text[length - 2] == '=') ++padding;

  QByteArray out;
  out.reserve(length / 4 * 3);
  for (qsizetype i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    // Padding shortens only the last group, so an "=" in any other place reaches the table, reads
    // as -1 and is refused, as in "QQ=A".
    const int dataChars = last ? 4 - int(padding) : 4;
    quint32 group = 0;
    for (int j = 0; j < 4; ++j) {
      group <<= 6;
      if (j >= dataChars) continue; // padding position, already checked to be "="
      const qint8 value = kDecode[static_cast<unsigned char>(text[i + j])];
      if (value < 0) return std::nullopt;
      group |= quint32(value);
    }
    out.append(char(group >> 16));
    if (dataChars > 2) out.append(char(group >> 8));
    if (dataChars > 3) out.append(char(group));
    // Bits below the last whole byte must be zero, or two texts would decode alike.
    if (dataChars == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // "QUI=" packs to 0x414200 and yields "AB"; "QUJ=" packs to 0x414240 and is refused.
    if (dataChars == 3 && (group & 0xFF) != 0) return std::nullopt;
  }
  return out;
}

} // namespace olvik
