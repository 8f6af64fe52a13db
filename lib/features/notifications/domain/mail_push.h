#pragma once

#include "classification/mail_category.h"
#include "relay/push_cipher.h"
#include "util/json_fields.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace olvik {

// The content of one push or local notification: what it is about (type),
// which message it names and the texts to show. Pushes arrive as a data map
// of texts, part of which may be sealed with the installation's push key;
// local notifications carry the same map as their payload. A plain,
// immutable value; any thread.
struct MailPush {
  // Gives the push content key, or nothing when it cannot be had.
  using ContentKey = std::function<QCoro::Task<std::optional<QByteArray>>()>;

  std::optional<QString> type = std::nullopt;
  std::optional<QString> accountId = std::nullopt;
  std::optional<QString> mailbox = std::nullopt;
  std::optional<qint64> uid = std::nullopt;
  std::optional<MailCategory> category = std::nullopt;
  std::optional<QString> code = std::nullopt;
  std::optional<QString> title = std::nullopt;
  std::optional<QString> body = std::nullopt;

  bool isNewMail() const { return type == u"mail"; }
  bool isBrowser() const { return type == u"browser"; }
  bool isReauth() const { return type == u"reauth"; }
  // A new-mail push that names its message completely.
  bool hasMessage() const { return isNewMail() && accountId && mailbox && uid; }

  // A received push: its data map, the visible notification's texts and where
  // the key comes from. A sealed part ("enc") that opens is laid over the
  // clear map and brings the texts; one that does not open (or no key) leaves
  // the clear map and fixed texts chosen by the type. Fails only on faults
  // other than an unreadable payload.
  static QCoro::Task<MailPush> decode(PushFields data, std::optional<QString> body, std::optional<QString> title,
                                      ContentKey contentKey);
  // The fields of a data map; values that are not texts are read in their
  // text form, a "uid" that is not a decimal number and a "category" that is
  // not a wire name are left out. `data` must be a JSON object.
  static MailPush fromData(const json::Json &data, std::optional<QString> title = std::nullopt,
                           std::optional<QString> body = std::nullopt);
  static MailPush fromData(const PushFields &data, std::optional<QString> title = std::nullopt,
                           std::optional<QString> body = std::nullopt);
  // The data map of every field present but the texts, in a fixed order.
  PushFields toData() const;

  bool operator==(const MailPush &) const = default;
};

// The data map as a JSON object, in its order.
json::Json pushDataToJson(const PushFields &data);

} // namespace olvik
