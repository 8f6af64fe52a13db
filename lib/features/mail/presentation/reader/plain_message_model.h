#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The parts of a plain text the view lays out one by one: blocks of at most
// `maxChars` characters, cut after a line (or, in a longer line, after a
// space), each a whole line run when the text allows. Cutting is what keeps a
// huge body from being laid out, and built, in one piece. Pure; any thread.
QStringList textBlocks(const QString &text, qsizetype maxChars);

// The logic behind one `PlainMessageView`: the text split into the main part
// and the quote, each as escaped rich text whose only markup is the links the
// link patterns find, and whether the quote is shown (not at first). A short
// text is one block per part, built at once; a long one is built on a worker
// thread and cut into blocks (no rows until it is ready), so neither building
// nor laying it out holds the UI thread. Its rows are what the view lists, in
// order: the main blocks, then the quote's button and, shown, the quote's
// blocks (roles `kind`, a Block, and `text`). Lives as
// long as its view; UI thread.
class PlainMessageModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
  Q_PROPERTY(bool hasQuote READ hasQuote NOTIFY partsChanged)
  Q_PROPERTY(bool quoteShown READ quoteShown WRITE setQuoteShown NOTIFY quoteShownChanged)
  Q_PROPERTY(QString quoteButtonText READ quoteButtonText NOTIFY quoteShownChanged)
  // Where the link under the pointer leads (set through hoverLink), "" when
  // the pointer is over none.
  Q_PROPERTY(QString hoverText READ hoverText NOTIFY hoverTextChanged)

public:
  // Up to this many characters a part is one block, built on the spot: a
  // normal letter stays one selectable text.
  static constexpr qsizetype kOneBlockChars = 32 * 1024;
  // The size of each block of a longer text: at most a screen. The list lays
  // out at once every block the view shows, when it opens and after a jump,
  // so a block of several screens held the UI thread for over 100 ms.
  static constexpr qsizetype kBlockChars = 2 * 1024;

  enum Block { TextBlock, QuoteButton, QuoteBlock };
  Q_ENUM(Block)
  enum Role { KindRole = Qt::UserRole + 1, TextRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString text() const { return m_text; }
  void setText(const QString &text);
  QColor linkColor() const { return m_linkColor; }
  void setLinkColor(const QColor &color);
  // The parts as rich text, every block joined.
  QString mainText() const { return m_main.join(QString()); }
  QString quoteText() const { return m_quote.join(QString()); }
  bool hasQuote() const { return !m_quote.isEmpty(); }
  bool quoteShown() const { return m_quoteShown; }
  void setQuoteShown(bool shown);
  QString quoteButtonText() const;
  // Whether a long text is still being built.
  bool building() const { return m_building; }

  QString hoverText() const { return m_hoverText; }
  // The text view's hovered link ("" for none).
  Q_INVOKABLE void hoverLink(const QString &link);

Q_SIGNALS:
  void textChanged();
  void linkColorChanged();
  void partsChanged();
  void quoteShownChanged();
  void hoverTextChanged();

private:
  void rebuild();
  void setParts(QStringList main, QStringList quote, bool building);

  QString m_text;
  QColor m_linkColor;
  QStringList m_main;
  QStringList m_quote;
  bool m_quoteShown = false;
  QString m_hoverText;
  bool m_building = false;
  quint64 m_generation = 0;
};

} // namespace olvik
