#pragma once

#include <QByteArray>
#include <QString>

namespace olvik {

// Turning mail content into plain text: HTML to text, previews, and the
// transfer and charset decoding of body parts. Pure functions of their input,
// safe on any thread; none of them fails on bad input.

// The visible text of an HTML document, one line per block, without comments,
// invisible blocks (style, script, head, …), hidden pre-headers or markup. Time
// in proportion to the length, whatever the markup.
QString htmlToText(const QString &html);
// Replaces numeric character references and the named entities mail uses.
QString decodeHtmlEntities(const QString &text);
// Whether the text is HTML rather than plain text (two telltale tags or more).
bool looksLikeHtml(const QString &text);
// A one-line preview of a plain text: quotes, quote headers, signatures and
// boilerplate left out; at most 240 characters and "…".
QString previewFromText(const QString &text);

// Removes a Content-Transfer-Encoding ("base64", "quoted-printable"; anything
// else, or a null text, leaves the bytes as they are). Malformed base64 gives
// empty bytes.
QByteArray decodeTransferEncoding(const QByteArray &bytes, const QString &encoding);
// A whole part as text: the transfer encoding removed, then the charset decoded
// (a null charset is UTF-8).
QString decodeText(const QByteArray &bytes, const QString &charset, const QString &encoding);
// The first bytes of a part as text, when they may be cut at any byte: a cut
// base64 quantum, quoted-printable escape or multi-byte character is dropped.
QString decodePartialText(const QByteArray &start, const QString &charset, const QString &encoding);

} // namespace olvik
