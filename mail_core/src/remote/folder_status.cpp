/*
 * Carries a folder's figures to JSON and back; an unknown UIDNEXT is written by leaving its key
 * out, so it reads back as none, not zero.
 */
#include "remote/folder_status.h"

namespace olvik {

json::Json FolderStatus::toJson() const {
  json::Json json = json::Json::object();
  json["uidValidity"] = uidValidity;
  if (uidNext) json["uidNext"] = *uidNext;
  json["exists"] = exists;
  return json;
}

FolderStatus FolderStatus::fromJson(const json::Json &json) {
  json::requireObject(json, "состояние папки");
  return FolderStatus{json::integerOr(json, "uidValidity", 0), json::optionalInteger(json, "uidNext"),
                      json::integerOr(json, "exists", 0)};
}

} // namespace olvik
