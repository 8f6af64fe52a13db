#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace olvik {

// Standard base64 (RFC 4648, section 4) read strictly: only the standard
// alphabet, a length that is a multiple of four, at most two "=" and only at
// the end, and zero bits in the padding. No white space, no URL alphabet, no
// missing padding. Gives none for anything else, so callers can say which
// input was bad without echoing it.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

} // namespace olvik
