#pragma once

#include "account/auth_method.h"
#include "account/mail_provider.h"

#include <QString>

#include <exception>
#include <optional>

namespace olvik {

// The account a failure belongs to, when it belongs to one.
struct MailErrorContext {
  std::optional<MailProvider> provider = std::nullopt;
  std::optional<AuthMethod> auth = std::nullopt;
};

// The one Russian sentence shown to the user for any failure: a refused login
// (worded by mail service and sign-in method), a time-out, a TLS or network
// failure, a relay error, a mail server's error, a silent system password
// store. Never fails; never shows an
// exception's own text, except what a mail server or the relay wrote for
// people, which is shown as one plain line of bounded length. Any thread.
QString describeMailError(const std::exception &error, const MailErrorContext &context = {});
QString describeMailError(std::exception_ptr error, const MailErrorContext &context = {});

} // namespace olvik
