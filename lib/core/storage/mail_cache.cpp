#include "core/storage/mail_cache.h"

namespace olvik {

// The operations live in one file per table (mail_cache_messages.cpp,
// _folders, _bodies, _contacts, _rules). Each makes its task before awaiting
// it (GCC 12 coroutine rule, docs/development.md): the job lambdas hold strings.

MailCache::MailCache(std::shared_ptr<MailDatabase> database, std::function<void()> onChange, const Clock &clock)
    : m_database(std::move(database)), m_onChange(std::move(onChange)), m_clock(clock) {}

void MailCache::changed() {
  if (m_onChange) m_onChange();
}

} // namespace olvik
