/*
 * Pins the JSON form of the values exchanged about remote folders and mail, in both directions,
 * along with the names of mail flags. Writing is compared as exact text, so key order and the
 * leaving out of unset optionals are part of what is held fixed. Reading is split into input that
 * falls back to defaults and input that must throw std::runtime_error.
 */
#include "remote/flag_state.h"
#include "remote/folder_status.h"
#include "remote/mail_body.h"
#include "remote/mail_flag.h"
#include "remote/remote_folder.h"
#include "remote/sent_envelope.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using json::Json;

TEST(RemoteValuesTest, writeTheWireForm) {
  EXPECT_EQ((RemoteFolder{"INBOX/Отправленные", "Отправленные", MailboxRole::sent}).toJson().dump(),
            R"({"path":"INBOX/Отправленные","name":"Отправленные","role":"sent"})");
  // An unset uidNext leaves its key out instead of writing null; the next check has the same
  // status with the key present.
  EXPECT_EQ((FolderStatus{42, std::nullopt, 3}).toJson().dump(), R"({"uidValidity":42,"exists":3})");
  EXPECT_EQ((FolderStatus{42, 100, 3}).toJson().dump(), R"({"uidValidity":42,"uidNext":100,"exists":3})");
  EXPECT_EQ((FlagState{true, false, true}).toJson().dump(), R"({"seen":true,"flagged":false,"answered":true})");
  EXPECT_EQ((MailBody{std::nullopt, "text", {{"2", "a.pdf", "application/pdf", std::nullopt}}}).toJson().dump(),
            R"({"plain":"text","attachments":[{"fetchId":"2","fileName":"a.pdf","mediaType":"application/pdf"}]})");
  EXPECT_EQ((SentEnvelope{{{"a@b.c", "A"}}, QDateTime::fromMSecsSinceEpoch(1500)}).toJson().dump(),
            R"({"recipients":[{"email":"a@b.c","name":"A"}],"date":1500})");
}

TEST(RemoteValuesTest, readWithDefaults) {
  EXPECT_EQ(RemoteFolder::fromJson(Json::parse(R"({"path":"X","name":"X"})")).role, MailboxRole::other);
  EXPECT_EQ(RemoteFolder::fromJson(Json::parse(R"({"path":"X","name":"X","role":"junk"})")).role, MailboxRole::junk);
  // An empty object is a valid status: both numbers become 0 and uidNext stays unset.
  EXPECT_EQ(FolderStatus::fromJson(Json::parse(R"({})")), (FolderStatus{0, std::nullopt, 0}));
  // Numbers may arrive as doubles and lose their fraction, so 2.9 messages read as 2.
  EXPECT_EQ(FolderStatus::fromJson(Json::parse(R"({"uidValidity":7.0,"uidNext":9,"exists":2.9})")),
            (FolderStatus{7, 9, 2}));
  // Flags are lenient where other fields are strict: the string "true" and the number 1 both read
  // as false without throwing, and just a real JSON true sets a flag.
  EXPECT_EQ(FlagState::fromJson(Json::parse(R"({"seen":"true","flagged":1,"answered":true})")),
            (FlagState{false, false, true}));
  const MailBody body = MailBody::fromJson(Json::parse(R"({"html":"<p>x</p>"})"));
  EXPECT_EQ(body.html, "<p>x</p>");
  EXPECT_FALSE(body.plain);
  EXPECT_TRUE(body.attachments.isEmpty());
  EXPECT_EQ(MailAttachment::fromJson(Json::parse(R"({"fetchId":"1","fileName":"f","mediaType":"m","size":10.5})")).size,
            10);
  // A date of 0 is a real moment, the epoch, and must not be taken for a missing one; a missing
  // date throws, as the next test shows. Recipients, in contrast, may be left out and read as an
  // empty list.
  const SentEnvelope envelope = SentEnvelope::fromJson(Json::parse(R"({"date":0})"));
  EXPECT_TRUE(envelope.recipients.isEmpty());
  EXPECT_EQ(envelope.date.toMSecsSinceEpoch(), 0);
  EXPECT_EQ(envelope.date.timeSpec(), Qt::LocalTime);
}

// A required key that is absent throws, and so does a key of the wrong type even where its absence
// would be fine: "exists" may be missing, but "3" as a string is an error. The last case shows
// that a bad recipient inside the list fails the whole envelope.
TEST(RemoteValuesTest, rejectMissingOrMistypedKeys) {
  EXPECT_THROW(RemoteFolder::fromJson(Json::parse(R"({"path":"X"})")), std::runtime_error);
  EXPECT_THROW(RemoteFolder::fromJson(Json::parse(R"({"path":1,"name":"X"})")), std::runtime_error);
  EXPECT_THROW(FolderStatus::fromJson(Json::parse(R"({"exists":"3"})")), std::runtime_error);
  EXPECT_THROW(MailAttachment::fromJson(Json::parse(R"({"fetchId":"1","fileName":"f"})")), std::runtime_error);
  EXPECT_THROW(MailBody::fromJson(Json::parse(R"({"attachments":{}})")), std::runtime_error);
  EXPECT_THROW(SentEnvelope::fromJson(Json::parse(R"({"recipients":[]})")), std::runtime_error);
  EXPECT_THROW(SentEnvelope::fromJson(Json::parse(R"({"recipients":[{"name":"x"}],"date":1})")), std::runtime_error);
}

TEST(RemoteValuesTest, mailFlagNames) {
  EXPECT_EQ(MailFlag(MailFlag::seen).imapName(), "\\Seen");
  EXPECT_EQ(MailFlag(MailFlag::answered).wireName(), "answered");
  EXPECT_EQ(MailFlag::parse("flagged"), MailFlag::flagged);
  // Parsing is case-sensitive and has no fallback value, so an unknown name comes back empty,
  // where MailboxRole::parse would give other.
  EXPECT_FALSE(MailFlag::parse("Seen"));
}

} // namespace
} // namespace olvik
