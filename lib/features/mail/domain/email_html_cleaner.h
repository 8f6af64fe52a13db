#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace olvik {

// One image element the cleaned document keeps: its source as the view loads
// it, and its width and height attributes as written ("" when absent).
struct CleanedImage {
  QString src;
  QString width;
  QString height;

  bool operator==(const CleanedImage &) const = default;
};

// One link the cleaned document keeps: its target as written and the text it
// shows, white space collapsed.
struct CleanedLink {
  QString href;
  QString text;

  bool operator==(const CleanedLink &) const = default;
};

struct CleanedEmailHtml {
  // The body's content, serialised: exactly what a browser parsing it again
  // builds (the cleaner checks that before it answers).
  QString html;
  // The images of `html` with an http or https source, in document order.
  QList<CleanedImage> remoteImages;
  // The links of `html` with a target, in document order.
  QList<CleanedLink> links;
};

// Cleans an e-mail's HTML before anything shows it or acts on it: the mail is
// parsed as a browser would parse it (HTML5, gumbo), only allow-listed
// elements and attributes are kept, and the tree is serialised again. Active
// and embedding elements (script, frames, embeds, forms' controls, templates,
// head elements such as meta, link and base, SVG and MathML) go with their
// content; other elements (unknown ones, forms, objects) are unwrapped. Links keep http, https,
// mailto and in-page targets (anything else becomes "#"); images keep http,
// https, data:image and cid: sources. `imageSources` replaces the source of
// every image whose cleaned source, trimmed, is one of its keys (a cid: source
// is looked up as "cid:" and the Content-ID).
// Gives none when the text is not valid UTF-16, nests deeper than the parser
// can take in reasonable time (over 8,192 elements that may stay open), or
// the cleaned markup does not settle on a form that parses back to itself: the caller then shows the mail
// as plain text rather than anything the cleaner did not check. Pure; any
// thread, never the UI thread for a mail of any size.
std::optional<CleanedEmailHtml> cleanEmailHtml(const QString &html, const QHash<QString, QString> &imageSources = {});

// cleanEmailHtml's markup alone.
std::optional<QString> sanitizeEmailHtml(const QString &html);

} // namespace olvik
