/*
 * Increments the counter before signalling, so listeners read the new value.
 */
#include "core/storage/cache_revision.h"

namespace olvik {

void CacheRevision::bump() {
  ++m_value;
  Q_EMIT changed(m_value);
}

} // namespace olvik
