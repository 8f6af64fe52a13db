#pragma once

#include "core/channels/method_channel.h"
#include "features/compose/domain/compose_request.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <optional>

namespace olvik {

// The application's side of the compose channel: compose requests that the
// host program hands over (mailto links opened elsewhere on the desktop).
// Holds no state; the channel lives on the messenger. Event-loop thread.
namespace ExternalCompose {

inline constexpr auto kChannel = "ru.nurel.olvik/compose";

// Installs the handler for "compose" calls (each request `parse` gives goes to
// `onRequest`; every call is answered with nothing), replacing an earlier one,
// then asks the host with "initial" for a link that waited. The handler is in
// place before the question, so a link the host sends right after answering is
// not lost. Gives the waiting link's request, or none when no link waited or
// the host has no handler; other failures of the call are thrown.
QCoro::Task<std::optional<ComposeRequest>> listen(MethodMessenger::Endpoint &application,
                                                  std::function<void(ComposeRequest)> onRequest);

// The request a call's arguments describe: none unless they are a map. "mailto"
// (a mailto URI; any other text counts as absent) gives recipients, subject and
// body; "to", "cc" and "bcc" (lists of address texts) add recipients after the
// link's; a non-empty "subject" or "body" wins over the link's; "attachments"
// keeps each map with text "path", "name", "mimeType" and an integer "size".
std::optional<ComposeRequest> parse(const QVariant &arguments);

} // namespace ExternalCompose

} // namespace olvik
