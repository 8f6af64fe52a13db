#pragma once

namespace olvik {

// The User-Agent of every request made for a mail's content, by the mail view
// and by the offline image saver alike: a sender cannot tell the two apart.
inline constexpr char kMailUserAgent[] = "Mozilla/5.0 (compatible; Olvik)";

} // namespace olvik
