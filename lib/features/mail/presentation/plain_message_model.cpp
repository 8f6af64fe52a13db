/*
 * Splits a mail's plain text into its main part and its quote and turns both into rich text with
 * links, again whenever the text or the link colour changes. Toggling the quote changes just the
 * flag and the button text, not the parts.
 */
#include "plain_message_model.h"

#include "features/mail/domain/link_check.h"
#include "features/mail/presentation/message_links.h"
#include "features/mail/presentation/quote_split.h"

namespace olvik {

void PlainMessageModel::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
  // A listener to this signal still reads the old parts; partsChanged follows once rebuild has
  // replaced them.
  Q_EMIT textChanged();
  rebuild();
}

void PlainMessageModel::setLinkColor(const QColor &color) {
  if (color == m_linkColor) return;
  m_linkColor = color;
  Q_EMIT linkColorChanged();
  rebuild();
}

void PlainMessageModel::setQuoteShown(bool shown) {
  if (shown == m_quoteShown) return;
  m_quoteShown = shown;
  Q_EMIT quoteShownChanged();
}

QString PlainMessageModel::quoteButtonText() const {
  return m_quoteShown ? QStringLiteral("Скрыть цитату") : QStringLiteral("Показать цитату");
}

void PlainMessageModel::rebuild() {
  const SplitText parts = splitQuote(m_text);
  m_mainText = linkifiedText(parts.main, m_linkColor);
  // Must stay empty without a quote, since hasQuote tests this string.
  m_quoteText = parts.quote.isEmpty() ? QString() : linkifiedText(parts.quote, m_linkColor);
  Q_EMIT partsChanged();
}

void PlainMessageModel::hoverLink(const QString &link) {
  // The empty link is kept apart so that leaving a link clears the text.
  const QString text = link.isEmpty() ? QString() : linkForDisplay(QUrl(link));
  if (text == m_hoverText) return;
  m_hoverText = text;
  Q_EMIT hoverTextChanged();
}

} // namespace olvik
