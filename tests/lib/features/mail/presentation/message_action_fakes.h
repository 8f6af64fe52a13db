/*
 * Replaces the server side of message actions with lists of strings that a test can compare. Every
 * action passes through step(), which records it and may throw. Removals go on from there through
 * removing() to a PendingRemoval whose callbacks write the UID to committed or undone once it is
 * decided. A failing UID therefore shows up in calls but adds nothing to made.
 */
#pragma once

#include "features/mail/presentation/actions/message_action_runner.h"
#include "shared/widgets/snack_bar_host.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <stdexcept>

namespace olvik::test {

// Stands in for MailActions: records each call ("archive3", "read1", …),
// fails for the UIDs in `failing`, and makes removals whose steps it records.
struct FakeActions : MessageActionService {
  QStringList calls;
  QSet<qint64> failing;
  QList<std::shared_ptr<PendingRemoval>> made;
  QStringList undone;
  QStringList committed;

  QCoro::Task<> step(QString call, qint64 uid) {
    calls.append(call);
    // Thrown inside the coroutine, so the caller meets it when awaiting the task and not at the
    // call itself.
    if (failing.contains(uid)) throw std::runtime_error("server said no");
    co_return;
  }
  // The callbacks hold a plain pointer to this fake, so it must outlive each removal. The
  // reference kept in made holds a removal alive after the caller has let go of it.
  std::shared_ptr<PendingRemoval> removal(RemovalKind kind, qint64 uid) {
    const QString name = QString::number(uid);
    auto removal = PendingRemoval::make(
        kind,
        [this, name]() -> QCoro::Task<> {
          committed.append(name);
          co_return;
        },
        [this, name]() -> QCoro::Task<> {
          undone.append(name);
          co_return;
        });
    made.append(removal);
    return removal;
  }
  // Arguments are taken by value, so they live in the coroutine frame while it is suspended.
  // Without a kind the step is still recorded, but the result is a null pointer.
  static QCoro::Task<std::shared_ptr<PendingRemoval>> removing(FakeActions *self, QString call, MessageItem item,
                                                               std::optional<RemovalKind> kind) {
    QCoro::Task<> stepping = self->step(call + QString::number(item.ref.uid), item.ref.uid);
    co_await stepping;
    co_return kind ? self->removal(*kind, item.ref.uid) : std::shared_ptr<PendingRemoval>();
  }

  // Drops the removals never decided, as a screen going away does, and lets
  // what waited on them end.
  void dropUndecided(SnackBarHost &snackBars) {
    snackBars.hide();
    made.clear();
    // Several passes, because handling one event may queue the next continuation.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  QCoro::Task<> setSeen(MessageItem i, bool read) override {
    return step((read ? "read" : "unread") + QString::number(i.ref.uid), i.ref.uid);
  }
  QCoro::Task<> setFlagged(MessageItem i, bool f) override {
    return step((f ? "flag" : "unflag") + QString::number(i.ref.uid), i.ref.uid);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> archive(MessageItem i) override {
    return removing(this, "archive", i, RemovalKind::archive);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> trash(MessageItem i) override {
    return removing(this, "trash", i, RemovalKind::trash);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> moveToInbox(MessageItem i) override {
    return removing(this, "toInbox", i, RemovalKind::toInbox);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> markSpam(MessageItem i) override {
    return removing(this, "spam", i, RemovalKind::spam);
  }
  QCoro::Task<std::shared_ptr<PendingRemoval>> markNotSpam(MessageItem i) override {
    // Only mail in junk gets a removal: UID 5 in the inbox records "notSpam5" and yields a null
    // pointer.
    const bool inJunk = i.role == MailboxRole::junk;
    return removing(this, "notSpam", i, inJunk ? std::optional(RemovalKind::notSpam) : std::nullopt);
  }
  QCoro::Task<> moveToCategory(MessageItem i, MailCategory c) override {
    return step(wireName(c) + QString::number(i.ref.uid), i.ref.uid);
  }
};

} // namespace olvik::test
