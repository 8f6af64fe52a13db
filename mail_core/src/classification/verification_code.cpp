#include "classification/verification_code.h"

#include "util/ecma_regex.h"

#include <QRegularExpression>
#include <QVarLengthArray>

namespace olvik {

namespace {

struct CodePatterns {
  QRegularExpression keyword;
  QRegularExpression prefixStop;
  QRegularExpression suffixStop;
  QRegularExpression digitCode;
  QRegularExpression alphanumericCode;
};

const CodePatterns &patterns() {
  static const CodePatterns p{
      ecmaRegex(u"(код(?:а|ом|ы)?(?![а-яё])|code|пароль|паролем|password|passcode|\\bpin\\b|pin-код|\\botp\\b|"
                u"одноразов[а-яё]*|verification|введите|\\b2fa\\b)",
                {.ignoreCase = true}),
      // A promotion, tracking, bar or QR code, a coupon or gift code.
      ecmaRegex(u"(промо|промо-|трек-|трек |штрих-|штрих|promo |promo-|coupon |discount |tracking |gift |bar|qr[- ])$",
                {.ignoreCase = true}),
      // An order, tracking, product, discount, coupon, region, country, department, booking, ticket or gift code.
      ecmaRegex(u"^\\s*(заказа|отслеживания|товара|скидки|купона|региона|страны|подразделения|бронирования|брони|"
                u"билета|подарка|подарочн|активации подарочной)",
                {.ignoreCase = true}),
      // Group 1 is a short letter prefix ("G-123456") that is not part of the code.
      ecmaRegex(u"(?<![\\p{L}\\p{N}_.,:/+#№@-])(?<!\\d[ -])(?<!№ )(?<!# )(?<![Nn]o\\. )(?:([A-Z]{1,3})-)?"
                u"(\\d{4,8}|\\d{3}[ -]\\d{3}|\\d{2}[ -]\\d{2}[ -]\\d{2})"
                u"(?![\\p{L}\\p{N}_:/%₽$€@-]|[.,]\\d|[ -]\\d|\\s?(?:₽|руб|р\\.|usd|eur|%|гб|мб))",
                {.ignoreCase = true}),
      ecmaRegex(u"(?<![\\p{L}\\p{N}])(?=[A-Z0-9]*\\d)(?=[A-Z0-9]*[A-Z])([A-Z0-9]{5,8})(?![\\p{L}\\p{N}])", {}),
  };
  return p;
}

struct Span {
  qsizetype start;
  qsizetype end;
};
using Spans = QVarLengthArray<Span, 8>;

constexpr qsizetype kMaxGapBeforeKeyword = 40;
constexpr qsizetype kMaxGapAfterKeyword = 60;
constexpr qsizetype kMaxAlphanumericGap = 20;
// The longest prefix stop is nine characters; a short window keeps the
// end-anchored search from scanning the whole text before every keyword.
constexpr qsizetype kPrefixStopWindow = 16;

Spans keywordSpans(const QString &text) {
  const CodePatterns &p = patterns();
  Spans spans;
  QRegularExpressionMatchIterator it = p.keyword.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const qsizetype start = m.capturedStart();
    const qsizetype end = m.capturedEnd();
    const qsizetype windowStart = std::max<qsizetype>(0, start - kPrefixStopWindow);
    const QString before = text.sliced(windowStart, start - windowStart).toLower();
    if (p.prefixStop.match(before).hasMatch()) continue;
    if (p.suffixStop.match(QStringView(text).sliced(end)).hasMatch()) continue;
    spans.append({start, end});
  }
  return spans;
}

// The smallest gap between a candidate and a keyword it stands near, or none.
std::optional<qsizetype> distanceToKeywords(qsizetype start, qsizetype end, const Spans &spans) {
  std::optional<qsizetype> best;
  for (const Span &span : spans) {
    qsizetype gap;
    if (start < span.end) {
      if (end > span.start) continue; // overlaps the keyword
      gap = span.start - end;
      if (gap > kMaxGapBeforeKeyword) continue;
    } else {
      gap = start - span.end;
      if (gap > kMaxGapAfterKeyword) continue;
    }
    if (!best || gap < *best) best = gap;
  }
  return best;
}

bool looksLikeYear(const QString &code, qsizetype start, const Spans &spans) {
  if (code.size() != 4) return false;
  const int value = code.toInt();
  if (value < 1900 || value > 2099) return false;
  // "код 2024" right after the keyword is a code, not a year.
  for (const Span &span : spans)
    if (start - span.end >= 0 && start - span.end <= 3) return false;
  return true;
}

std::optional<QString> findCode(QString text) {
  if (text.isEmpty()) return std::nullopt;
  text.replace(QChar(0x00A0), u' ');
  const Spans spans = keywordSpans(text);
  if (spans.isEmpty()) return std::nullopt;
  const CodePatterns &p = patterns();

  std::optional<QString> bestCode;
  qsizetype bestDistance = 0;
  QRegularExpressionMatchIterator digits = p.digitCode.globalMatch(text);
  while (digits.hasNext()) {
    const QRegularExpressionMatch m = digits.next();
    QString code = m.captured(2);
    code.remove(u' ').remove(u'-');
    if (looksLikeYear(code, m.capturedStart(), spans)) continue;
    const std::optional<qsizetype> distance = distanceToKeywords(m.capturedStart(), m.capturedEnd(), spans);
    if (!distance) continue;
    if (!bestCode || *distance < bestDistance) {
      bestCode = std::move(code);
      bestDistance = *distance;
    }
  }
  if (bestCode) return bestCode;

  QRegularExpressionMatchIterator words = p.alphanumericCode.globalMatch(text);
  while (words.hasNext()) {
    const QRegularExpressionMatch m = words.next();
    const std::optional<qsizetype> distance = distanceToKeywords(m.capturedStart(), m.capturedEnd(), spans);
    if (!distance || *distance > kMaxAlphanumericGap) continue;
    const QString candidate = m.captured(1);
    if (p.keyword.match(candidate).hasMatch()) continue; // "CODE1" is the keyword itself
    return candidate;
  }
  return std::nullopt;
}

} // namespace

std::optional<QString> extractVerificationCode(const QString &subject, const QString &preview) {
  if (std::optional<QString> code = findCode(subject)) return code;
  return findCode(preview);
}

} // namespace olvik
