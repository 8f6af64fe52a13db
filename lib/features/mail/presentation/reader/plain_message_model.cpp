/*
 * Turns a mail's plain text into list rows of linkified rich text. A change of text or link colour
 * goes through rebuild, which splits off the quote, cuts and linkifies both parts, on the spot or
 * on a worker thread, and hands them to setParts. Row numbers follow from m_main, m_quote and
 * m_quoteShown alone, so a change to these that moves rows has to happen between the model's begin
 * and end calls.
 */
#include "plain_message_model.h"

#include "features/mail/domain/link_check.h"
#include "features/mail/presentation/reader/message_links.h"
#include "features/mail/presentation/reader/quote_split.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace olvik {

namespace {

struct BuiltParts {
  QStringList main;
  QStringList quote;
};

// An empty part gives no blocks, which is how a text without a quote ends up without a button row.
// Cutting comes before linkifying, so the limits count plain characters and no cut falls inside a
// tag or an entity.
QStringList linkifiedBlocks(const QString &text, const QColor &linkColor, qsizetype oneBlock, qsizetype block) {
  if (text.isEmpty()) return {};
  if (text.size() <= oneBlock) return {linkifiedText(text, linkColor)};
  QStringList blocks = textBlocks(text, block);
  for (QString &part : blocks) part = linkifiedText(part, linkColor);
  return blocks;
}

BuiltParts buildParts(const QString &text, const QColor &linkColor) {
  const SplitText parts = splitQuote(text);
  return {linkifiedBlocks(parts.main, linkColor, PlainMessageModel::kOneBlockChars, PlainMessageModel::kBlockChars),
          linkifiedBlocks(parts.quote, linkColor, PlainMessageModel::kOneBlockChars, PlainMessageModel::kBlockChars)};
}

} // namespace

// With a limit of 5, "ab cd\nef" gives "ab cd" and "ef": the break at index 5 still counts, since
// it is not kept. "abc def" has no break and gives "abc " and "def", the space staying with the
// first block.
QStringList textBlocks(const QString &text, qsizetype maxChars) {
  QStringList blocks;
  qsizetype start = 0;
  while (text.size() - start > maxChars) {
    qsizetype end = start + maxChars;
    // A block ends where a line does; its line break is the break between
    // blocks, so it is dropped. Without one, after a space; without that, at
    // the limit, never inside a surrogate pair.
    const qsizetype lineEnd = text.lastIndexOf(u'\n', end);
    if (lineEnd > start) {
      blocks << text.mid(start, lineEnd - start);
      start = lineEnd + 1;
      continue;
    }
    const qsizetype space = text.lastIndexOf(u' ', end - 1);
    if (space > start) {
      end = space + 1;
    } else if (text.at(end - 1).isHighSurrogate()) {
      --end;
    }
    blocks << text.mid(start, end - start);
    start = end;
  }
  blocks << text.mid(start);
  return blocks;
}

void PlainMessageModel::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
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
  // The button sits at row m_main.size() and the quote follows it: with 3 main and 2 quote blocks,
  // the button is row 3 and rows 4 to 5 come or go. rowCount reads m_quoteShown, so the flag may
  // change only after the begin call. Without a quote just the flag changes, and it applies to a
  // later text.
  const int first = int(m_main.size()) + 1;
  if (shown && !m_quote.isEmpty()) beginInsertRows({}, first, first + int(m_quote.size()) - 1);
  if (!shown && !m_quote.isEmpty()) beginRemoveRows({}, first, first + int(m_quote.size()) - 1);
  m_quoteShown = shown;
  if (!m_quote.isEmpty()) {
    if (shown)
      endInsertRows();
    else
      endRemoveRows();
    // The button's label depends on the flag too, so its row is reported as changed although it
    // stays in place.
    const QModelIndex button = index(first - 1);
    Q_EMIT dataChanged(button, button, {TextRole});
  }
  Q_EMIT quoteShownChanged();
}

QString PlainMessageModel::quoteButtonText() const {
  return m_quoteShown ? QStringLiteral("Скрыть цитату") : QStringLiteral("Показать цитату");
}

int PlainMessageModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid()) return 0;
  if (m_quote.isEmpty()) return int(m_main.size());
  return int(m_main.size()) + 1 + (m_quoteShown ? int(m_quote.size()) : 0);
}

QVariant PlainMessageModel::data(const QModelIndex &index, int role) const {
  const qsizetype row = index.row();
  if (!index.isValid() || row < 0 || row >= rowCount()) return {};
  // -1 for the button, 0 and up for the quote: with 3 main blocks, row 3 gives -1 and row 4 gives
  // 0.
  const qsizetype quoteRow = row - m_main.size() - 1;
  if (role == KindRole) {
    if (row < m_main.size()) return int(TextBlock);
    return int(quoteRow < 0 ? QuoteButton : QuoteBlock);
  }
  if (role == TextRole) {
    if (row < m_main.size()) return m_main[row];
    return quoteRow < 0 ? quoteButtonText() : m_quote[quoteRow];
  }
  return {};
}

QHash<int, QByteArray> PlainMessageModel::roleNames() const {
  return {{KindRole, QByteArrayLiteral("kind")}, {TextRole, QByteArrayLiteral("text")}};
}

void PlainMessageModel::setParts(QStringList main, QStringList quote, bool building) {
  beginResetModel();
  m_main = std::move(main);
  m_quote = std::move(quote);
  m_building = building;
  endResetModel();
  Q_EMIT partsChanged();
}

void PlainMessageModel::hoverLink(const QString &link) {
  const QString text = link.isEmpty() ? QString() : linkForDisplay(QUrl(link));
  if (text == m_hoverText) return;
  m_hoverText = text;
  Q_EMIT hoverTextChanged();
}

void PlainMessageModel::rebuild() {
  // Counted up for short texts as well, so that a worker still busy with an earlier long text
  // finds its number outdated and cannot overwrite the newer rows.
  const quint64 generation = ++m_generation;
  if (m_text.size() <= kOneBlockChars) {
    BuiltParts parts = buildParts(m_text, m_linkColor);
    setParts(std::move(parts.main), std::move(parts.quote), false);
    return;
  }
  // A long text: what was shown goes, and the new parts come when built.
  setParts({}, {}, true);
  // The model owns the watcher, so a build that outlasts the model reports to nobody. The handler
  // is connected before the future is set, so the finish cannot be missed.
  auto *watcher = new QFutureWatcher<BuiltParts>(this);
  connect(watcher, &QFutureWatcher<BuiltParts>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != m_generation) return;
    BuiltParts parts = watcher->result();
    setParts(std::move(parts.main), std::move(parts.quote), false);
  });
  watcher->setFuture(QtConcurrent::run(buildParts, m_text, m_linkColor));
}

} // namespace olvik
