/*
 * Wraps a mail's HTML into a complete page: a content policy and a style sheet in the head, the
 * cleaned mail in the body. The policy is put together first from the remote images switch and the
 * presence of inline parts, then the body is cleaned or replaced by escaped text, and last the
 * pieces are joined in order.
 */
#include "email_document.h"

#include "features/mail/presentation/reader/message_web_profile.h"
#include "summary/mail_text.h"

#include <cmath>

namespace olvik {

QString cssColor(const QColor &color) {
  const QColor rgb = color.toRgb();
  // Rounds rather than truncates: 67 / 255 held as a float may come back as 66.99, which must
  // still be written as 67.
  auto channel = [](float fraction) { return QString::number(int(std::lround(fraction * 255.0))); };
  return QStringLiteral("rgb(") + channel(rgb.redF()) + QStringLiteral(", ") + channel(rgb.greenF()) +
         QStringLiteral(", ") + channel(rgb.blueF()) + QStringLiteral(")");
}

QString emailDocument(const QString &html, bool remoteImages, const QColor &paper, QList<CleanedLink> *links,
                      const QHash<QString, QString> &partSources) {
  // Style sheets and fonts from the network are held to the images switch as
  // well: any remote load tells the sender the mail was opened. No form may
  // submit, whatever the cleaner lets through.
  const QString remote = remoteImages ? QStringLiteral(" https: http:") : QString();
  const QString parts =
      partSources.isEmpty() ? QString() : QStringLiteral(" ") + QString::fromLatin1(kMessageDocumentScheme) + u':';
  // default-src 'none' shuts out whatever has no directive of its own, scripts and frames
  // included. form-action does not fall back to default-src, so it is named separately.
  // 'unsafe-inline' is needed for the style element below. With images on, fonts may come over
  // https but not http.
  const QString policy = QStringLiteral("default-src 'none'; img-src data: cid:") + parts + remote +
                         QStringLiteral("; style-src 'unsafe-inline'") + remote + QStringLiteral("; font-src") +
                         (remoteImages ? QStringLiteral(" https:") : QString()) +
                         QStringLiteral(" data:; media-src data:; form-action 'none'");

  QString body;
  // When the cleaner gives nothing, links is left as the caller passed it.
  if (std::optional<CleanedEmailHtml> clean = cleanEmailHtml(html, partSources)) {
    body = std::move(clean->html);
    if (links) *links = std::move(clean->links);
  } else
    body = QStringLiteral("<pre>") + htmlToText(html).toHtmlEscaped() + QStringLiteral("</pre>");

  QString document;
  // An estimate for the head, to save reallocations while appending; not a limit.
  document.reserve(body.size() + 1200);
  // The policy stands before the style element and the body because a policy in a meta element
  // governs only what follows it. It sits in a double-quoted attribute, so its text may use single
  // quotes only.
  document += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                             "<meta name=\"referrer\" content=\"no-referrer\">"
                             "<meta http-equiv=\"Content-Security-Policy\" content=\"");
  document += policy;
  document += QStringLiteral("\"><style>html, body { margin: 0; padding: 0; background: ");
  document += cssColor(paper);
  document += QStringLiteral("; } body { padding: 16.0px; font-family: -apple-system, 'SF Pro Text', Roboto, "
                             "'Helvetica Neue', Arial, sans-serif; font-size: 15px; line-height: 1.45; color: ");
  document += cssColor(QColor(0x1E, 0x23, 0x33));
  document += QStringLiteral("; overflow-wrap: anywhere; word-wrap: break-word; -webkit-text-size-adjust: 100%; } "
                             "img { max-width: 100% !important; height: auto !important; } "
                             "pre { white-space: pre-wrap; } a { color: ");
  document += cssColor(QColor(0x43, 0x3B, 0xCA));
  document += QStringLiteral("; } blockquote { margin: 0 0 0 8px; padding-left: 12px; border-left: 3px solid ");
  document += cssColor(QColor(0xC9, 0xCE, 0xDA));
  document += QStringLiteral("; color: ");
  document += cssColor(QColor(0x47, 0x4E, 0x5F));
  document += QStringLiteral("; }</style></head><body>");
  document += body;
  document += QStringLiteral("</body></html>");
  return document;
}

} // namespace olvik
