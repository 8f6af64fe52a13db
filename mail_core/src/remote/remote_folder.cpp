/*
 * Writes a folder as JSON with its role as a wire name, and reads it back. A missing role is
 * passed on as a null string, which becomes `other`.
 */
#include "remote/remote_folder.h"

namespace olvik {

json::Json RemoteFolder::toJson() const {
  json::Json json = json::Json::object();
  json["path"] = json::utf8(path);
  json["name"] = json::utf8(name);
  json["role"] = json::utf8(role.wireName());
  return json;
}

RemoteFolder RemoteFolder::fromJson(const json::Json &json) {
  json::requireObject(json, "папка");
  return RemoteFolder{json::requiredString(json, "path"), json::requiredString(json, "name"),
                      MailboxRole::parse(json::optionalString(json, "role").value_or(QString()))};
}

} // namespace olvik
