#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace olvik {

// The pixel size an image's first bytes declare (PNG, GIF, JPEG, WebP, BMP),
// or nothing when they declare none of these. Pure; any thread.
std::optional<QSize> declaredImageSize(QByteArrayView head);

// Whether an image of these first bytes may be shown inline: a declared size
// of at most kMaxInlinePixels (decoded, a picture costs 4 bytes a pixel
// whatever its file's size). An image of unknown kind passes; the view
// decodes none it cannot name.
inline constexpr qint64 kMaxInlinePixels = 4096LL * 4096;
bool inlineImageSizeAllowed(QByteArrayView head);

// The HTML with every base64 `data:image/…` address whose picture is larger
// than kMaxInlinePixels emptied ("data:,"), so the view never decodes it. Only
// the first bytes of each picture are decoded to read its size. Pure; any
// thread.
QString withoutOversizedDataImages(const QString &html);

// The Content-IDs the HTML refers to as "cid:<Content-ID>" (the scheme in any
// case), each once, in the order of their first use. Pure; any thread.
QStringList referencedContentIds(const QString &html);

} // namespace olvik
