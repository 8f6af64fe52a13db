#pragma once

#include "remote/flag_state.h"
#include "remote/mail_flag.h"
#include "shared/domain/message_ref.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace olvik {

// The flag changes made in the cache whose server step has not ended, so that
// a server answer read before one of them cannot undo it. MailActions records
// a change before it writes the cache and settles it when the server step has
// ended; a synchronisation takes a Reading before it asks the server and lays
// the changes over what the server said. A change the server confirmed after
// the reading began still wins (the answer may predate it); a change the
// server refused wins over nothing. A handle: copies share one record, which
// lives as long as the last copy or Reading, so a coroutine may keep one
// across its suspensions. Event-loop thread; owned by the synchronisation
// service.
class LocalFlagChanges {
public:
  LocalFlagChanges();

  // One server read of flags in progress; ends with its destruction.
  class Reading {
  public:
    Reading(Reading &&other) noexcept = default;
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;
    Reading &operator=(Reading &&) = delete;
    ~Reading();

    // The server's flags of the message with every change laid over that was
    // still open when the reading began or began after it.
    FlagState apply(const MessageRef &ref, FlagState server) const;

  private:
    friend class LocalFlagChanges;
    struct Record;
    Reading(std::shared_ptr<Record> record, quint64 since) : m_record(std::move(record)), m_since(since) {}
    std::shared_ptr<Record> m_record;
    quint64 m_since;
  };

  Reading startReading();
  // Records a change about to be written to the cache; returns its number for settle().
  quint64 begin(MessageRef ref, MailFlag flag, bool value);
  // The change's server step has ended: done (confirmed) or failed.
  void settle(quint64 number, bool confirmed);

private:
  std::shared_ptr<Reading::Record> m_record;
};

} // namespace olvik
