#include "mime/gmime_support.h"

#include <mutex>

namespace olvik::gmime {

void ensureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

} // namespace olvik::gmime
