/*
 * Converts a message body to and from JSON, leaving each attachment to MailAttachment. A body with
 * inline parts does not compare equal after a round trip.
 */
#include "remote/mail_body.h"

namespace olvik {

json::Json MailBody::toJson() const {
  json::Json json = json::Json::object();
  // An absent text leaves its key out, while an empty one is written as an empty string.
  if (html) json["html"] = json::utf8(*html);
  if (plain) json["plain"] = json::utf8(*plain);
  json::Json list = json::Json::array();
  for (const MailAttachment &attachment : attachments) list.push_back(attachment.toJson());
  json["attachments"] = std::move(list);
  return json;
}

MailBody MailBody::fromJson(const json::Json &json) {
  json::requireObject(json, "содержимое письма");
  MailBody body;
  body.html = json::optionalString(json, "html");
  body.plain = json::optionalString(json, "plain");
  if (const json::Json *list = json::optionalArray(json, "attachments"))
    for (const json::Json &item : *list) body.attachments.append(MailAttachment::fromJson(item));
  return body;
}

} // namespace olvik
