#pragma once

#include <QByteArray>
#include <QString>

namespace olvik {

// A picture that a message's HTML shows by "cid:" reference: its Content-ID,
// its media type (letters, digits and a few marks around one slash, safe in a
// header) and its decoded bytes. It is kept once, however often the HTML
// refers to it. A plain value; any thread.
struct InlinePart {
  QString contentId;
  QString mediaType;
  QByteArray content;

  bool operator==(const InlinePart &) const = default;
};

} // namespace olvik
