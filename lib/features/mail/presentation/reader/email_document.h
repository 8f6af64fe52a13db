#pragma once

#include "features/mail/domain/email_html_cleaner.h"

#include <QColor>
#include <QList>
#include <QString>

namespace olvik {

// "rgb(r, g, b)" of a colour, each channel its fraction × 255 rounded to a
// whole number: how the mail document's style sheet writes the theme's colours.
QString cssColor(const QColor &color);

// The whole document a web view shows for an HTML mail: our head (charset,
// viewport, a Content-Security-Policy and the style sheet on `paper`), then
// the mail's HTML cleaned by sanitizeEmailHtml. With `remoteImages` off the
// policy lets nothing from the network in: no images, style sheets or fonts.
// When the cleaning gives up on the HTML, the mail's text is shown as plain,
// escaped text instead. The links the cleaned mail keeps go to `links` when
// given. `partSources` gives the address of each inline picture by its
// "cid:" reference (as for cleanEmailHtml's imageSources); with any, the policy
// lets in images of our own scheme too, which the view's interceptor holds to
// this document's parts. Pure; any thread.
QString emailDocument(const QString &html, bool remoteImages, const QColor &paper, QList<CleanedLink> *links = nullptr,
                      const QHash<QString, QString> &partSources = {});

} // namespace olvik
