/*
 * Forwards usage, clear and trim unchanged to the MailStorage, which is held by reference and must
 * outlive this object.
 */
#include "features/settings/data/mail_offline_storage.h"

#include "features/mail/data/mail_storage.h"

namespace olvik {

QCoro::Task<StorageUsage> MailOfflineStorage::usage() { return m_storage.usage(); }

QCoro::Task<> MailOfflineStorage::clear() { return m_storage.clear(); }

QCoro::Task<> MailOfflineStorage::trim() { return m_storage.trim(); }

} // namespace olvik
