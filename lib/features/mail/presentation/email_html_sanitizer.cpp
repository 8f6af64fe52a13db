#include "email_html_sanitizer.h"

#include "util/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace olvik {

namespace {

// A pattern gave up (match or depth limit, or a subject that is not valid UTF-16).
struct PatternGaveUp {};

// The subject's UTF-16 is checked by the first match only: checking it on every
// match of a long mail would make the pass quadratic.
class Scanner {
public:
  explicit Scanner(const QString &subject) : m_subject(subject) {}

  QRegularExpressionMatch match(const QRegularExpression &re, qsizetype offset) {
    const auto options = m_checked ? QRegularExpression::DontCheckSubjectStringMatchOption
                                   : QRegularExpression::NoMatchOption;
    QRegularExpressionMatch found = re.match(m_subject, offset, QRegularExpression::NormalMatch, options);
    if (!found.isValid()) throw PatternGaveUp{};
    m_checked = true;
    return found;
  }

private:
  const QString &m_subject;
  bool m_checked = false;
};

// Every match of `re` replaced by what `replacement` gives for it.
template <typename Replace>
QString replaceEach(const QString &text, const QRegularExpression &re, Replace replacement) {
  Scanner scanner(text);
  QString out;
  qsizetype copied = 0;
  qsizetype offset = 0;
  while (offset <= text.size()) {
    const QRegularExpressionMatch found = scanner.match(re, offset);
    if (!found.hasMatch()) break;
    if (out.isEmpty()) out.reserve(text.size());
    out += QStringView(text).mid(copied, found.capturedStart() - copied);
    out += replacement(found);
    copied = found.capturedEnd();
    offset = found.capturedLength() > 0 ? copied : copied + 1;
  }
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

QString removeAll(const QString &text, const QRegularExpression &re) {
  return replaceEach(text, re, [](const QRegularExpressionMatch &) { return QString(); });
}

// "<(script|iframe|object|embed|applet)\b[^>]*>.*?</\1\s*>" with "." matching
// line breaks. The opening tag is matched alone and its end tag looked for
// after it, remembering per element name where no end tag follows any more, so
// thousands of unclosed tags cost one pass instead of one pass each.
QString removeActiveElements(const QString &text) {
  static const QRegularExpression opening =
      ecmaRegex(u"<(script|iframe|object|embed|applet)\\b[^>]*>", {.ignoreCase = true});
  static const QHash<QString, QRegularExpression> closing = [] {
    QHash<QString, QRegularExpression> patterns;
    for (const QString &name : {QStringLiteral("script"), QStringLiteral("iframe"), QStringLiteral("object"),
                               QStringLiteral("embed"), QStringLiteral("applet")})
      patterns.insert(name, ecmaRegex(QStringLiteral("</") + name + QStringLiteral("\\s*>"), {.ignoreCase = true}));
    return patterns;
  }();

  Scanner scanner(text);
  QHash<QString, qsizetype> noEndTagFrom;
  QString out;
  qsizetype copied = 0;
  qsizetype offset = 0;
  while (offset < text.size()) {
    const QRegularExpressionMatch open = scanner.match(opening, offset);
    if (!open.hasMatch()) break;
    const QString name = open.captured(1).toLower();
    const qsizetype contentStart = open.capturedEnd();
    const auto known = noEndTagFrom.constFind(name);
    if (known != noEndTagFrom.cend() && contentStart >= *known) {
      offset = open.capturedStart() + 1;
      continue;
    }
    const QRegularExpressionMatch close = scanner.match(closing.value(name), contentStart);
    if (!close.hasMatch()) {
      noEndTagFrom.insert(name, contentStart);
      offset = open.capturedStart() + 1;
      continue;
    }
    if (out.isEmpty()) out.reserve(text.size());
    out += QStringView(text).mid(copied, open.capturedStart() - copied);
    copied = offset = close.capturedEnd();
  }
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

// What a browser makes of the start of an attribute value: character references
// decoded (with or without their ";"), tabs, line breaks and other controls and
// spaces dropped, so "&#106;ava&Tab;script&colon;" reads as "javascript:".
bool isScriptUrl(QStringView value) {
  static constexpr QStringView kScheme = u"javascript:";
  qsizetype matched = 0;
  qsizetype i = 0;
  auto take = [&](char32_t c) {
    if (c <= 0x20) return true;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (matched >= kScheme.size() || c != kScheme[matched].unicode()) return false;
    ++matched;
    return true;
  };
  while (i < value.size() && matched < kScheme.size()) {
    char32_t c = value[i].unicode();
    ++i;
    if (c == '&') {
      if (i < value.size() && value[i] == u'#') {
        ++i;
        const bool hex = i < value.size() && (value[i] == u'x' || value[i] == u'X');
        if (hex) ++i;
        const qsizetype digitsStart = i;
        char32_t number = 0;
        for (; i < value.size(); ++i) {
          const char16_t d = value[i].unicode();
          int digit = -1;
          if (d >= u'0' && d <= u'9') digit = d - u'0';
          else if (hex && d >= u'a' && d <= u'f') digit = d - u'a' + 10;
          else if (hex && d >= u'A' && d <= u'F') digit = d - u'A' + 10;
          if (digit < 0) break;
          number = std::min<char32_t>(number * (hex ? 16 : 10) + char32_t(digit), 0x110000);
        }
        if (i == digitsStart) return false;
        if (i < value.size() && value[i] == u';') ++i;
        c = number;
      } else {
        static const QHash<QString, char32_t> named = {
            {QStringLiteral("colon"), ':'}, {QStringLiteral("tab"), '\t'}, {QStringLiteral("newline"), '\n'}};
        const qsizetype nameStart = i;
        while (i < value.size() && value[i].isLetter() && value[i].unicode() < 0x80) ++i;
        const auto found = named.constFind(value.mid(nameStart, i - nameStart).toString().toLower());
        if (found == named.cend()) return false;
        if (i < value.size() && value[i] == u';') ++i;
        c = *found;
      }
    }
    if (!take(c)) return false;
  }
  return matched == kScheme.size();
}

} // namespace

std::optional<QString> sanitizeEmailHtml(const QString &html) {
  static const QRegularExpression doctype = ecmaRegex(u"<!DOCTYPE[^>]*>", {.ignoreCase = true});
  static const QRegularExpression activeTag =
      ecmaRegex(u"<(script|iframe|object|embed|base|link)\\b[^>]*/?>", {.ignoreCase = true});
  // "<meta\b[^>]*http-equiv[^>]*>" can only end at the tag's first ">", so
  // it is matched as the whole tag and the attribute looked for inside: the
  // pattern as written backtracks over every "http-equiv" after an unclosed tag.
  static const QRegularExpression metaTag = ecmaRegex(u"<meta\\b[^>]*>", {.ignoreCase = true});
  // A "/" ends a tag name as white space does ("<svg/onload=…>").
  static const QRegularExpression eventHandler =
      ecmaRegex(uR"([\s/]on\w+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))", {.ignoreCase = true});
  // Whole attribute values, so that script URLs written with character
  // references, or followed by white space inside the quotes, are caught too;
  // form targets go the same way as links and sources.
  static const QRegularExpression urlAttribute =
      ecmaRegex(uR"((formaction|action|href|src)\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))", {.ignoreCase = true});

  try {
    QString text = removeAll(html, doctype);
    text = removeActiveElements(text);
    text = removeAll(text, activeTag);
    text = replaceEach(text, metaTag, [](const QRegularExpressionMatch &found) {
      return found.capturedView(0).contains(QLatin1String("http-equiv"), Qt::CaseInsensitive) ? QString()
                                                                                              : found.captured(0);
    });
    text = removeAll(text, eventHandler);
    text = replaceEach(text, urlAttribute, [](const QRegularExpressionMatch &found) {
      QStringView value = found.capturedView(2);
      // An unquoted value may begin with a quote that is never closed.
      if (value.startsWith(u'"') || value.startsWith(u'\'')) {
        const bool closed = value.size() >= 2 && value.back() == value.front();
        value = value.sliced(1, value.size() - (closed ? 2 : 1));
      }
      return isScriptUrl(value) ? found.captured(1) + QStringLiteral("=\"#\"") : found.captured(0);
    });
    return text;
  } catch (const PatternGaveUp &) {
    return std::nullopt;
  }
}

} // namespace olvik
