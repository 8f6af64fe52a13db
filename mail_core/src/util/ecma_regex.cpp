/*
 * Translates a pattern in one left-to-right pass, copying what both dialects share and rewriting
 * the rest. The pass tracks whether it is inside a character class, because there most
 * metacharacters are plain text and a replacement may not bring its own brackets. ecmaRegex()
 * compiles the result.
 */
#include "util/ecma_regex.h"

namespace olvik {

namespace {

// ECMAScript WhiteSpace and LineTerminator, as the body of a character class.
const QString kSpaceClassBody = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
// Everything else, for `\S` inside a class, where "[^…]" cannot be nested.
const QString kNonSpaceClassBody =
    QStringLiteral("\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}\\x{200B}-\\x{2027}"
                   "\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-\\x{FEFE}\\x{FF00}-\\x{10FFFF}");
const QString kLineTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Reads the four hex digits after the 'u' at i; returns the code unit or -1.
int readFourHex(QStringView p, qsizetype i) {
  // The last digit sits at i + 4, so that index must exist.
  if (i + 4 >= p.size()) return -1;
  for (int k = 1; k <= 4; ++k)
    if (!isHex(p[i + k])) return -1;
  return p.mid(i + 1, 4).toString().toInt(nullptr, 16);
}

QString hexEscape(uint codePoint) { return QStringLiteral("\\x{%1}").arg(codePoint, 0, 16); }

} // namespace

QString ecmaToPcre(QStringView p, EcmaFlags flags) {
  QString out;
  out.reserve(p.size() + 16);
  bool inClass = false;
  for (qsizetype i = 0; i < p.size(); ++i) {
    const QChar c = p[i];
    // A backslash at the very end has no partner and is copied as it stands, which leaves the
    // pattern invalid.
    if (c == u'\\' && i + 1 < p.size()) {
      const QChar n = p[i + 1];
      if (n == u's') {
        out += inClass ? kSpaceClassBody : QStringLiteral("[") + kSpaceClassBody + u']';
        ++i;
      } else if (n == u'S') {
        out += inClass ? kNonSpaceClassBody : QStringLiteral("[^") + kSpaceClassBody + u']';
        ++i;
      } else if (n == u'u') {
        if (i + 2 < p.size() && p[i + 2] == u'{') {
          const qsizetype close = p.indexOf(u'}', i + 3);
          if (close > i + 3) {
            out += QStringLiteral("\\x{") + p.mid(i + 3, close - i - 3).toString() + u'}';
            i = close;
            continue;
          }
        }
        const int unit = readFourHex(p, i + 1);
        if (unit < 0) {
          out += QStringLiteral("u"); // ECMAScript (non-unicode mode): "\u" alone is "u"
          ++i;
          continue;
        }
        uint codePoint = uint(unit);
        qsizetype consumed = 5; // "\uXXXX" minus the backslash
        if (QChar::isHighSurrogate(char16_t(unit)) && i + 7 < p.size() && p[i + 6] == u'\\' && p[i + 7] == u'u') {
          const int low = readFourHex(p, i + 7);
          if (low >= 0 && QChar::isLowSurrogate(char16_t(low))) {
            codePoint = QChar::surrogateToUcs4(char16_t(unit), char16_t(low));
            consumed = 11;
          }
        }
        out += hexEscape(codePoint);
        i += consumed;
      } else if (n == u'/') {
        out += u'/';
        ++i;
      } else if (n == u'0' && !(i + 2 < p.size() && p[i + 2].isDigit())) {
        // A digit after \0 could make a longer octal escape, so that case is left to the branch
        // below.
        out += QStringLiteral("\\x{0}");
        ++i;
      } else {
        // Both characters go out together, so an escaped bracket never opens or closes a class.
        out += c;
        out += n;
        ++i;
      }
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
      out += c;
      continue;
    }
    switch (c.unicode()) {
    case u'[':
      if (p.mid(i).startsWith(u"[]")) {
        // An empty class can match nothing, and a negative lookahead with no content fails
        // everywhere in the same way.
        out += QStringLiteral("(?!)");
        i += 1;
      } else if (p.mid(i).startsWith(u"[^]")) {
        out += QStringLiteral("[\\s\\S]");
        i += 2;
      } else {
        inClass = true;
        out += c;
        if (i + 1 < p.size() && p[i + 1] == u'^') {
          out += u'^';
          ++i;
        }
        // In PCRE a ']' right after '[' or '[^' is a literal; ECMAScript never reads it so.
      }
      break;
    case u'.': out += flags.dotAll ? QStringLiteral("[\\s\\S]") : QStringLiteral("[^") + kLineTerminators + u']'; break;
    case u'$':
      out += flags.multiline ? QStringLiteral("(?=[") + kLineTerminators + QStringLiteral("]|\\z)")
                             : QStringLiteral("\\z");
      break;
    case u'^':
      // The lookbehind tests the previous character without consuming it, so the anchor stays
      // zero-width.
      out += flags.multiline ? QStringLiteral("(?:\\A|(?<=[") + kLineTerminators + QStringLiteral("]))")
                             : QStringLiteral("\\A");
      break;
    default: out += c;
    }
  }
  return out;
}

QRegularExpression ecmaRegex(QStringView pattern, EcmaFlags flags) {
  // The m and s flags are already written into the pattern text, so only case folding is left to
  // pass on.
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (flags.ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
  return QRegularExpression(ecmaToPcre(pattern, flags), options);
}

} // namespace olvik
