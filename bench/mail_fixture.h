/*
 * Draws synthetic mail from one seeded random generator and writes it through the cache's own
 * upsert call. Both ways of producing mail, whole accounts by folder or a plain run of inbox
 * summaries, build each record from a drawn message and a separately drawn classification. All
 * draws share the generator and two running counters, so the result depends on the seed and on the
 * exact order of calls: one draw added or removed changes everything after it. The await helpers
 * let ordinary blocking code run the cache's coroutines.
 */
#pragma once

// Deterministic cached mail for the cache benchmarks: accounts with Inbox,
// Sent, Junk, Trash and an archive holding label copies of inbox messages,
// conversations of one to eight messages, realistic subjects, previews,
// recipients and signal headers, Russian and English text mixed.

#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"

#include <QCoroTask>
#include <QStringList>

#include <random>

namespace olvik::bench {

// Runs a cache call to its end on a nested event loop.
template <typename T>
T await(QCoro::Task<T> task) {
  // The calling thread keeps handling its other events while it waits, so their handlers can run
  // before this returns.
  return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

struct FixtureFolder {
  QString accountId;
  QString path;
  MailboxRole role;
  QList<ClassifiedSummary> records;
};

class MailFixture {
public:
  explicit MailFixture(unsigned seed = 20261217) : m_random(seed) {}

  // `total` messages over `accounts` accounts, grouped by folder.
  QList<FixtureFolder> generate(int total, int accounts) {
    QList<FixtureFolder> folders;
    // The order matters: INBOX must come before Archive, which copies its messages, and Archive
    // must be last, as it takes whatever is left.
    const struct {
      const char *path;
      MailboxRole role;
      int percent;
    } layout[] = {{"INBOX", MailboxRole::inbox, 70},
                  {"Sent", MailboxRole::sent, 12},
                  {"Junk", MailboxRole::junk, 5},
                  {"Trash", MailboxRole::trash, 5},
                  {"Archive", MailboxRole::archive, 8}};
    for (int a = 0; a < accounts; ++a) {
      const QString account = QStringLiteral("account-%1").arg(a + 1);
      // The remainder goes to the first accounts: 100,000 over 3 gives 33,334, 33,333 and 33,333.
      const int perAccount = total / accounts + (a < total % accounts ? 1 : 0);
      int left = perAccount;
      QList<MailSummary> inboxMessages;
      for (const auto &f : layout) {
        // Percentages round down and the archive absorbs the loss, so the account total is exact.
        // For 33,334 messages: 23,333 + 4,000 + 1,666 + 1,666, which leaves 2,669 for the archive.
        const int count = f.role == MailboxRole::archive ? left : perAccount * f.percent / 100;
        left -= count;
        FixtureFolder folder{account, QString::fromLatin1(f.path), f.role, {}};
        for (int i = 0; i < count; ++i) {
          MailSummary summary;
          if (f.role == MailboxRole::archive && !inboxMessages.isEmpty() && i % 2 == 0) {
            // A label copy: the same message under another UID.
            summary = inboxMessages[pick(0, int(inboxMessages.size()) - 1)];
          } else {
            summary = message(account, f.role);
          }
          // Set after the copy, so a label copy loses its inbox UID and gets one of this folder.
          // UIDs run from 1 without gaps in each folder.
          summary.uid = i + 1;
          if (f.role == MailboxRole::inbox) inboxMessages.append(summary);
          // A label copy is classified afresh, so its category can differ from that of the inbox
          // message it repeats.
          folder.records.append({classify(f.role), summary});
        }
        folders.append(folder);
      }
    }
    return folders;
  }

  // `count` inbox summaries of one account, for write benchmarks.
  QList<ClassifiedSummary> inbox(int count) {
    QList<ClassifiedSummary> records;
    for (int i = 0; i < count; ++i) {
      MailSummary summary = message(QStringLiteral("account-1"), MailboxRole::inbox);
      summary.uid = i + 1;
      records.append({classify(MailboxRole::inbox), summary});
    }
    return records;
  }

private:
  // Both ends are included and low must not exceed high, so a list has to be non-empty before an
  // index is picked from it.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  QString words(int count) {
    // The search benchmark looks for words from this list; without them its queries would find
    // nothing in subjects and previews.
    static const QStringList vocabulary =
        QString::fromUtf8(
            "заказ доставка счёт оплата встреча проект отчёт неделя пятница договор скидка акция новости подписка "
            "вход пароль код подтверждение письмо ответ вопрос документы презентация команда релиз сборка ошибка "
            "order delivery invoice meeting project report weekly friday contract sale news subscription login "
            "password code confirm reply question documents team release build failed passed review comment ticket "
            "Москва Петербург Анна Борис Ирина Дмитрий приглашение напоминание билет бронирование выписка перевод")
            .split(u' ');
    QStringList out;
    for (int i = 0; i < count; ++i) out << vocabulary[pick(0, int(vocabulary.size()) - 1)];
    return out.join(u' ');
  }

  MailContact contact() {
    static const QStringList names =
        QString::fromUtf8(
            "Анна Борис Ирина Дмитрий Елена Сергей Ольга Павел Maria John Alex Kate Сбербанк Озон GitHub Яндекс")
            .split(u' ');
    const int person = pick(0, 1999);
    MailContact c;
    c.email = QStringLiteral("user%1@domain%2.example").arg(person).arg(person % 300);
    if (chance(70)) c.name = names[person % names.size()] + QStringLiteral(" %1").arg(person);
    return c;
  }

  MailSummary message(const QString &account, MailboxRole role) {
    MailSummary s;
    // Counts across folders and accounts, so only label copies repeat a message id within one
    // fixture.
    const qint64 id = ++m_messages;
    s.messageId = QStringLiteral("<m%1.%2@mail.example>").arg(id).arg(account);
    // Conversations: a new thread now and then, otherwise a reply in a recent one.
    if (chance(2)) {
      s.threadId = std::nullopt;
    } else if (m_threads == 0 || chance(45)) {
      s.threadId = QStringLiteral("<t%1@mail.example>").arg(++m_threads);
    } else {
      // Picks one of the four newest threads. The lower bound matters at the start: with 2 threads
      // and a draw of 3, 2 - 3 = -1 becomes thread 1.
      s.threadId = QStringLiteral("<t%1@mail.example>").arg(std::max<qint64>(1, m_threads - pick(0, 3)));
      s.inReplyTo = s.threadId;
    }
    s.from = contact();
    const int recipients = pick(1, 3);
    for (int i = 0; i < recipients; ++i) s.to.append(contact());
    if (chance(20)) s.cc.append(contact());
    if (chance(10)) s.replyTo = contact();
    s.subject = (s.inReplyTo ? QStringLiteral("Re: ") : QString()) + words(pick(3, 9));
    s.preview = words(pick(15, 35)).left(240);
    // Counts back from a fixed moment, not from now, to keep runs equal. The cast comes before the
    // multiplication because 1,051,200 minutes * 60,000 does not fit a 32-bit int. Dates ignore
    // threads, so a reply may be older than what it answers.
    s.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 - qint64(pick(0, 730 * 24 * 60)) * 60'000);
    s.seen = chance(80);
    s.flagged = chance(3);
    s.answered = chance(10);
    s.hasAttachments = chance(15);
    s.size = pick(2'000, 400'000);
    if (chance(40))
      s.signalHeaders.insert(QStringLiteral("list-unsubscribe"), QStringLiteral("<mailto:u@list.example>"));
    if (chance(30)) s.signalHeaders.insert(QStringLiteral("list-id"), QStringLiteral("<news.list.example>"));
    if (chance(20)) s.signalHeaders.insert(QStringLiteral("precedence"), QStringLiteral("bulk"));
    if (role != MailboxRole::sent && chance(30)) s.labels = {QStringLiteral("\\Inbox"), QStringLiteral("Работа")};
    return s;
  }

  Classification classify(MailboxRole role) {
    // The bounds are cumulative: 35% important, 5% codes, 25% notifications, 30% newsletters and
    // 5% spam. The text of the message plays no part.
    const int roll = pick(1, 100);
    MailCategory category = roll <= 35   ? MailCategory::important
                            : roll <= 40 ? MailCategory::codes
                            : roll <= 65 ? MailCategory::notifications
                            : roll <= 95 ? MailCategory::newsletters
                                         : MailCategory::spam;
    // Overrides the roll before the code is drawn, so junk mail never carries a code.
    if (role == MailboxRole::junk) category = MailCategory::spam;
    std::optional<QString> code;
    if (category == MailCategory::codes) code = QString::number(pick(100000, 999999));
    return Classification{category, ClassificationSource::heuristics, QStringLiteral("Личное письмо"), code};
  }

  std::mt19937 m_random;
  qint64 m_messages = 0;
  qint64 m_threads = 0;
};

// Writes the benchmarks' corpus into an empty cache: 100,000 messages in 3
// accounts, then ANALYZE so the planner sees a real mailbox.
inline void writeCorpus(MailCache &cache, MailDatabase &database) {
  for (const FixtureFolder &folder : MailFixture().generate(100'000, 3))
    await(cache.upsertMessages(folder.accountId, folder.path, folder.role, 1, folder.records));
  // Must follow the writes, since ANALYZE records statistics of the tables as they are when it
  // runs.
  await(database.run([](SqliteConnection &connection) { connection.exec("ANALYZE"); }));
}

} // namespace olvik::bench
