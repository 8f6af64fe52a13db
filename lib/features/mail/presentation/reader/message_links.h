#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

namespace olvik {

// One link found in a plain-text body: where it stands and where it leads.
struct TextLink {
  qsizetype start = 0;
  qsizetype length = 0;
  QUrl uri;

  bool operator==(const TextLink &) const = default;
};

// The web addresses ("http://", "https://", "www.") and e-mail addresses of a
// plain text, case-sensitive, trailing punctuation left outside. An address
// becomes a mailto URI, a "www." address gets "https://" in front; a match
// that is no valid URI is left out. Pure; any thread.
QList<TextLink> findTextLinks(const QString &text);

// The text as rich text for a text view: every character escaped, line breaks
// kept, and only the links findTextLinks finds made into anchors of `linkColor`,
// underlined. The mail's own markup is never rendered.
QString linkifiedText(const QString &text, const QColor &linkColor);

} // namespace olvik
