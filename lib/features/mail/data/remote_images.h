#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace olvik {

// Remote images of HTML mail, for saving them for offline reading. Pure
// functions of their input; any thread.

// The http(s) sources of the images the cleaned message shows (what the mail
// view would load, nothing from comments, scripts, templates or attributes),
// trimmed, each once in order of first appearance. Tracking pixels (a width or
// height of 0 or 1) and data:, cid: and relative sources are left out; a mail
// the cleaner refuses has none.
QStringList remoteImageUrls(const QString &html);

// The media type of image bytes judged by their signature, or none when the
// bytes are not an image this application shows.
std::optional<QString> imageType(const QByteArray &bytes);

// The cleaned HTML with the source of every image whose source is a key of
// `replacements` set to its value (no image keeps a srcset, so the browser
// cannot pick a remote candidate instead); the HTML as given when the cleaner
// refuses it, which the view then shows as plain text.
QString replaceImageUrls(const QString &html, const QHash<QString, QString> &replacements);

} // namespace olvik
