// libFuzzer target for the IMAP response parser: arbitrary server bytes, fed
// in pieces, must either parse or fail with ImapProtocolError — never crash,
// hang or read out of bounds.
#include "imap/imap_error.h"
#include "imap/imap_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks where the stream is cut, so splits are explored too.
  const size_t cut = size > 1 ? 1 + data[0] % (size - 1) : 1;
  const char *bytes = reinterpret_cast<const char *>(data);
  olvik::ImapParser parser;
  try {
    parser.feed(QByteArrayView(bytes + 1, qsizetype(cut - 1)));
    while (parser.next()) {
    }
    parser.feed(QByteArrayView(bytes + cut, qsizetype(size - cut)));
    while (parser.next()) {
    }
  } catch (const olvik::ImapProtocolError &) {
  }
  try {
    olvik::ImapParser::parse(QByteArrayView(bytes + 1, qsizetype(size - 1)));
  } catch (const olvik::ImapProtocolError &) {
  }
  return 0;
}
