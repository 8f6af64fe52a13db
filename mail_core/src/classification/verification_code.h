#pragma once

#include <QString>

#include <optional>

namespace olvik {

// The one-time sign-in or confirmation code of a message: the code found in
// the subject, else the one found in the preview, else none. A code counts only
// near a keyword such as "код" or "code"; years, prices, order, tracking and
// promotion numbers do not. Pure and thread-safe.
std::optional<QString> extractVerificationCode(const QString &subject, const QString &preview);

} // namespace olvik
