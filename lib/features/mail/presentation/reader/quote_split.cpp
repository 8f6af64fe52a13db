/*
 * Cuts a mail body in two at the first line that looks like the start of a quote, scanning from
 * the top and taking everything from that line on as the quote.
 */
#include "quote_split.h"

#include "util/ecma_regex.h"

#include <QRegularExpression>
#include <QStringList>

namespace olvik {

namespace {

QString trimmedEnd(QStringView text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  return text.first(end).toString();
}

} // namespace

SplitText splitQuote(const QString &text) {
  static const QRegularExpression attribution =
      ecmaRegex(u"(написал|написала|пишет|wrote)\\s*\\(?а?\\)?:$", {.ignoreCase = true});
  QString normalised = text;
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QStringList lines = normalised.split(u'\n');

  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    // A single line with ">" is not enough, as it may be ordinary text; the next line must start
    // with it too.
    const bool quoteStart =
        attribution.match(line).hasMatch() ||
        (line.startsWith(u'>') && i + 1 < lines.size() && lines[i + 1].trimmed().startsWith(u'>')) ||
        (line.startsWith(QStringLiteral("-----")) && line.contains(QStringLiteral("Original")));
    if (!quoteStart) continue;
    return {trimmedEnd(lines.first(i).join(u'\n')), lines.sliced(i).join(u'\n').trimmed()};
  }
  // Without a quote the original text is returned, its "\r\n" breaks kept; a text that was cut has
  // "\n" only.
  return {trimmedEnd(text), QString()};
}

} // namespace olvik
