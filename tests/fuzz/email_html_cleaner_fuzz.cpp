// libFuzzer target for the e-mail HTML cleaner: any bytes must clean without
// crashing, hanging or reading out of bounds, and what the cleaner answers must
// clean to itself again — what the view parses is exactly what was kept.
#include "features/mail/domain/email_html_cleaner.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const std::optional<olvik::CleanedEmailHtml> clean = olvik::cleanEmailHtml(html);
  if (!clean) return 0;
  const std::optional<olvik::CleanedEmailHtml> again = olvik::cleanEmailHtml(clean->html);
  if (!again || again->html != clean->html || again->remoteImages != clean->remoteImages) {
    std::fprintf(stderr, "not a fixed point:\n%s\n---\n%s\n", clean->html.toStdString().c_str(),
                 again ? again->html.toStdString().c_str() : "(refused)");
    std::abort();
  }
  return 0;
}
