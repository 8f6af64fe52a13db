#pragma once

#include "classification/mail_category.h"
#include "classification/mail_signals.h"
#include "classification/sender_rule_book.h"

namespace olvik {

// Sorts one incoming message into a category with the reason shown to the user
// and the verification code found in it. The user's sender rules come first,
// then the server's own spam verdict, then a vote over the message's signals.
// Keeps no state: one instance may be used from any thread.
class MailClassifier {
public:
  Classification classify(const MailSignals &signals, const SenderRuleBook &rules) const;
};

} // namespace olvik
