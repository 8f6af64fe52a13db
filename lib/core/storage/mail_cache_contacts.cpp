/*
 * Builds an address book from sent mail: each recorded recipient adds to a row per lower-cased
 * address, holding a count, a name and the latest time. Those rows answer both the set of known
 * correspondents and the suggestions. They carry no account, so the account check is not asked and
 * deleteAccount leaves them in place.
 */
#include "core/storage/mail_cache.h"
#include "core/storage/mail_cache_rows.h"
#include "core/storage/mail_database.h"

namespace olvik {

using namespace cache_rows;

QCoro::Task<> MailCache::recordSentTo(QList<MailContact> contacts, QDateTime time) {
  auto recording = recordSentTo(QList<SentEnvelope>{SentEnvelope{std::move(contacts), std::move(time)}});
  co_await recording;
}

QCoro::Task<> MailCache::recordSentTo(QList<SentEnvelope> sent) {
  auto job = m_database->transaction([sent = std::move(sent)](SqliteConnection &connection) {
    // A null name keeps the stored one and an older message cannot move last_at back. Recording
    // "Anna" at 100 and then no name at 50 leaves count 2, "Anna" and 100.
    SqliteStatement statement = connection.prepare(
        "INSERT INTO contacts (email, name, sent_count, last_at) VALUES (?, ?, 1, ?) ON CONFLICT (email) DO UPDATE SET "
        "sent_count = contacts.sent_count + 1, name = COALESCE(excluded.name, contacts.name), "
        "last_at = MAX(contacts.last_at, excluded.last_at)");
    for (const SentEnvelope &message : sent) {
      const qint64 at = message.date.toMSecsSinceEpoch();
      for (const MailContact &contact : message.recipients) {
        if (contact.email.isEmpty()) continue;
        statement.bindAll(contact.email.toLower(), contact.name, at);
        statement.run();
      }
    }
  });
  co_await job;
}

QCoro::Task<QSet<QString>> MailCache::knownCorrespondents() {
  auto job = m_database->read([](SqliteConnection &connection) {
    // The addresses come back lower-cased, as they were stored, so a caller must lower-case an
    // address before looking it up.
    SqliteStatement statement = connection.prepare("SELECT email FROM contacts WHERE sent_count > 0");
    QSet<QString> addresses;
    while (statement.step()) addresses.insert(statement.text(0));
    return addresses;
  });
  co_return co_await job;
}

QCoro::Task<QList<MailContact>> MailCache::suggestContacts(QString text) {
  // The stored name is lower-cased by the connection's lower(), which follows
  // the same Unicode rules as QString::toLower().
  auto job = m_database->read([pattern = u'%' + escapeLike(text.toLower()) + u'%'](SqliteConnection &connection) {
    // "Ann" becomes %ann% and is bound once for each column. Empty text gives %%, which matches
    // every address and so returns the six contacts written to most.
    SqliteStatement statement = connection.prepare(
        "SELECT email, name FROM contacts WHERE (email LIKE ? ESCAPE '\\' OR lower(name) LIKE ? ESCAPE '\\') "
        "ORDER BY sent_count DESC, last_at DESC LIMIT 6");
    statement.bindAll(pattern, pattern);
    QList<MailContact> contacts;
    while (statement.step()) contacts.append(MailContact{statement.text(0), statement.optionalText(1)});
    return contacts;
  });
  co_return co_await job;
}

} // namespace olvik
