/*
 * Sets GMime up once and turns its address lists into MailAddress values, with collectAddresses
 * starting a recursive walk that replaces each group by its members.
 */
#include "mime/gmime_support.h"

#include <mutex>

namespace olvik::gmime {

void ensureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

namespace {

QString text(const char *value) { return value ? QString::fromUtf8(value) : QString(); }

void collect(InternetAddressList *list, QList<MailAddress> &out, int depth) {
  // The caller's list has depth 0, so groups nested up to eight levels are followed and a deeper
  // one is dropped, which bounds the recursion.
  if (!list || depth > 8) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress *ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, depth + 1);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) continue;
    MailAddress address;
    address.name = text(internet_address_get_name(ia));
    address.address = text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
    // An entry with only a name is kept.
    if (address.address.isEmpty() && address.name.isEmpty()) continue;
    out.append(std::move(address));
  }
}

} // namespace

void collectAddresses(InternetAddressList *list, QList<MailAddress> &out) { collect(list, out, 0); }

} // namespace olvik::gmime
