#pragma once

#include "features/compose/domain/outgoing_message.h"

#include <QCoroTask>

namespace olvik {

// Where the compose screen hands a message it sends. The outbox implements
// it; tests record what was handed over.
class MessageOutbox {
public:
  virtual ~MessageOutbox() = default;
  // Schedules the message and gives its entry id; throws OutgoingMessageError
  // when it cannot take it (an unreadable or too large file).
  virtual int send(OutgoingMessage message) = 0;
  // Reads the attached files off the UI thread, so that send() of the result
  // holds it no longer than a list change; fails as send() would.
  virtual QCoro::Task<OutgoingMessage> read(OutgoingMessage message) = 0;
};

} // namespace olvik
