#pragma once

#include <QString>

#include <optional>

namespace olvik {

// Strips the active content from an e-mail's HTML before it is shown: the
// doctype, script-like elements and tags, refresh-style meta tags, event
// handler attributes, and javascript: targets (which become "#"). Every
// pattern is case-insensitive. Gives none when a pattern gives up on the input
// (invalid UTF-16, or the regex engine's match or depth limit): the caller then
// shows the mail as plain text rather than unsanitised. Pure; any thread.
std::optional<QString> sanitizeEmailHtml(const QString &html);

} // namespace olvik
