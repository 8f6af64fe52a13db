#pragma once

#include "remote/flag_state.h"
#include "remote/mail_flag.h"
#include "shared/domain/message_ref.h"

#include <QList>
#include <QMap>
#include <QString>

namespace olvik {

// The flag changes made in the cache whose server step has not ended, so that
// a server answer read before one of them cannot undo it. MailActions records
// a change before it writes the cache and settles it when the server step has
// ended; a synchronisation takes a Reading before it asks the server and lays
// the changes over what the server said. A change the server confirmed after
// the reading began still wins (the answer may predate it); a change the
// server refused wins over nothing. Event-loop thread; owned by the
// synchronisation service.
class LocalFlagChanges {
public:
  // One server read of flags in progress; ends with its destruction.
  class Reading {
  public:
    Reading(Reading &&other) noexcept;
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;
    Reading &operator=(Reading &&) = delete;
    ~Reading();

    // The server's flags of the message with every change laid over that was
    // still open when the reading began or began after it.
    FlagState apply(const MessageRef &ref, FlagState server) const;

  private:
    friend class LocalFlagChanges;
    Reading(LocalFlagChanges *owner, quint64 since) : m_owner(owner), m_since(since) {}
    LocalFlagChanges *m_owner;
    quint64 m_since;
  };

  Reading startReading();
  // Records a change about to be written to the cache; returns its number for settle().
  quint64 begin(MessageRef ref, MailFlag flag, bool value);
  // The change's server step has ended: done (confirmed) or failed.
  void settle(quint64 number, bool confirmed);

private:
  struct Change {
    quint64 number = 0;
    MessageRef ref;
    MailFlag flag = MailFlag::seen;
    bool value = false;
    quint64 settledAt = 0; // 0 while open
  };

  void endReading(quint64 since);
  // Forgets settled changes that no reading in progress can still need.
  void prune();

  quint64 m_now = 0;
  QList<Change> m_changes;      // in the order they began
  QMap<quint64, int> m_readings; // start → how many readings began then
};

} // namespace olvik
