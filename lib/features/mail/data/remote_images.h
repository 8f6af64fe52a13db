#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace olvik {

// Remote images of HTML mail, for saving them for offline reading. Pure
// functions of their input; any thread.

// The http(s) sources of the message's image tags, entities decoded, each once
// in order of first appearance. Tracking pixels (a width or height of 0 or 1)
// and data:, cid: and relative sources are left out.
QStringList remoteImageUrls(const QString &html);

// The media type of image bytes judged by their signature, or none when the
// bytes are not an image this application shows.
std::optional<QString> imageType(const QByteArray &bytes);

// The HTML with the source of every image tag whose (decoded) source is a key
// of `replacements` set to its value in double quotes; such tags lose their
// srcset attributes, so the browser does not pick a remote candidate instead.
QString replaceImageUrls(const QString &html, const QHash<QString, QString> &replacements);

} // namespace olvik
