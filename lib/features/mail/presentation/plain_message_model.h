#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace olvik {

// The logic behind one `PlainMessageView`: the text split into the main part
// and the quote, each as escaped rich text whose only markup is the links the
// link patterns find, and whether the quote is shown (not at first).
// Lives as long as its view; UI thread.
class PlainMessageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
  Q_PROPERTY(QString mainText READ mainText NOTIFY partsChanged)
  Q_PROPERTY(QString quoteText READ quoteText NOTIFY partsChanged)
  Q_PROPERTY(bool hasQuote READ hasQuote NOTIFY partsChanged)
  Q_PROPERTY(bool quoteShown READ quoteShown WRITE setQuoteShown NOTIFY quoteShownChanged)
  Q_PROPERTY(QString quoteButtonText READ quoteButtonText NOTIFY quoteShownChanged)
  // Where the link under the pointer leads (set through hoverLink), "" when
  // the pointer is over none.
  Q_PROPERTY(QString hoverText READ hoverText NOTIFY hoverTextChanged)

public:
  using QObject::QObject;

  QString text() const { return m_text; }
  void setText(const QString &text);
  QColor linkColor() const { return m_linkColor; }
  void setLinkColor(const QColor &color);
  QString mainText() const { return m_mainText; }
  QString quoteText() const { return m_quoteText; }
  bool hasQuote() const { return !m_quoteText.isEmpty(); }
  bool quoteShown() const { return m_quoteShown; }
  void setQuoteShown(bool shown);
  QString quoteButtonText() const;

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

  QString m_text;
  QColor m_linkColor;
  QString m_mainText;
  QString m_quoteText;
  bool m_quoteShown = false;
  QString m_hoverText;
};

} // namespace olvik
