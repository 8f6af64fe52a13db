#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace olvik {

// Patterns in this code base are written with ECMAScript meaning. PCRE2 differs
// in a few places, which this helper rewrites: `\s` (ECMAScript includes the
// Unicode spaces), `.`, `^` and `$` (ECMAScript line terminators are \n, \r,
// U+2028 and U+2029, and `$` never matches before a final newline), `\uXXXX`
// and `\u{…}`, and the empty classes `[]` and `[^]`. `\d`, `\w` and `\b` stay
// ASCII, as in ECMAScript, because Unicode properties are never switched on.
struct EcmaFlags {
  bool ignoreCase = false; // i
  bool multiline = false;  // m
  bool dotAll = false;     // s
};

// The PCRE2 pattern with the same meaning as an ECMAScript one.
QString ecmaToPcre(QStringView pattern, EcmaFlags flags = {});

// A compiled regular expression for an ECMAScript pattern. An invalid pattern
// is a programming error: it is reported by QRegularExpression::isValid().
QRegularExpression ecmaRegex(QStringView pattern, EcmaFlags flags = {});

} // namespace olvik
