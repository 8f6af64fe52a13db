#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <QString>

#include <functional>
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

// The HTML with its "cid:<Content-ID>" references replaced by what `resolve`
// gives for them (a data address), each Content-ID resolved once; the others
// stay as written. An HTML document cannot point at one picture from many
// places, so every use is a copy: past kInlineCopyBudget characters of them
// the rest stay "cid:" (not shown), or a picture used a thousand times would
// take gigabytes. Pure; any thread.
inline constexpr qsizetype kInlineCopyBudget = 8 * 1024 * 1024;
QString inlinedReferences(const QString &html,
                          const std::function<std::optional<QString>(const QString &cid)> &resolve);

} // namespace olvik
