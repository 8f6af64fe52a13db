/*
 * Builds the text key and the hash of a message from the same three fields.
 */
#include "shared/domain/message_ref.h"

namespace olvik {

QString MessageRef::key() const { return accountId + u'|' + mailbox + u'|' + QString::number(uid); }

size_t qHash(const MessageRef &ref, size_t seed) { return qHashMulti(seed, ref.accountId, ref.mailbox, ref.uid); }

} // namespace olvik
