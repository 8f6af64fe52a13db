#pragma once

#include <gmime/gmime.h>

#include <memory>

namespace olvik::gmime {

// Initialises GMime once per process (thread-safe); every entry point of the
// MIME layer calls it first.
void ensureInitialised();

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};

// Owning pointers for GObjects and g_malloc'd memory.
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;
using CharPtr = std::unique_ptr<char, Free>;

} // namespace olvik::gmime

#include "mime/mime_header.h"

namespace olvik::gmime {

// The mailboxes of a GMime address list, groups flattened, names decoded.
void collectAddresses(InternetAddressList *list, QList<MailAddress> &out);

} // namespace olvik::gmime
