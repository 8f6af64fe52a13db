#pragma once

#include <QString>

namespace olvik {

// Whether a saved attachment may be handed to the system to open. Opening
// means the desktop picks the handler by the file's name and content, so only
// kinds that cannot run are let through: documents, images, text, audio,
// video and archives, by an allow-list of extensions. Executables, scripts,
// desktop entries, installers, markup that a browser would script, anything
// else unknown, and any file with an executable bit are only ever saved.
// `contentType` is the media type found from the file's bytes; a file whose
// bytes say it is a program is refused whatever its name. Pure; any thread.
bool mayOpenWithSystem(const QString &fileName, const QString &contentType, bool executableBit);

} // namespace olvik
