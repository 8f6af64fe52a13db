#pragma once

#include "classification/mail_category.h"
#include "summary/mail_summary.h"

namespace olvik {

// One message as the cache stores it: the summary fetched from the server and
// the category it was given. A plain value; any thread.
struct ClassifiedSummary {
  Classification classification;
  MailSummary summary;

  bool operator==(const ClassifiedSummary &) const = default;
};

} // namespace olvik
