/*
 * Turns an attachment's description into a JSON object and back, using the same four keys in both
 * directions.
 */
#include "remote/mail_attachment.h"

namespace olvik {

json::Json MailAttachment::toJson() const {
  json::Json json = json::Json::object();
  json["fetchId"] = json::utf8(fetchId);
  json["fileName"] = json::utf8(fileName);
  json["mediaType"] = json::utf8(mediaType);
  // A size of 0 is still written; only an unknown size leaves the key out.
  if (size) json["size"] = *size;
  return json;
}

MailAttachment MailAttachment::fromJson(const json::Json &json) {
  json::requireObject(json, "вложение");
  return MailAttachment{json::requiredString(json, "fetchId"), json::requiredString(json, "fileName"),
                        json::requiredString(json, "mediaType"), json::optionalInteger(json, "size")};
}

} // namespace olvik
