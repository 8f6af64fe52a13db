#include "core/storage/sql_like.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace olvik {
namespace {

// The engine's own LIKE, on a connection without our replacement.
int engineLike(sqlite3 *db, const std::string &pattern, const std::string &text, const char *escape) {
  sqlite3_stmt *statement = nullptr;
  sqlite3_prepare_v2(db, escape ? "SELECT ?2 LIKE ?1 ESCAPE ?3" : "SELECT ?2 LIKE ?1", -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
  if (escape) sqlite3_bind_text(statement, 3, escape, -1, SQLITE_TRANSIENT);
  sqlite3_step(statement);
  const int result = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return result;
}

TEST(SqlLike, agreesWithTheEngineOnEveryPatternShape) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const char *patterns[] = {
      "%",     "",     "%%",     "%анна%", "%АННА%", "анна%",  "%анна",   "анна",  "%a%b%",          "%ab%",
      "%AB%",  "a_c",  "%_%",    "_",      "__",     "%а_на%", "%50\\%%", "%\\_%", "%\\\\%",         "\\",
      "%x\\",  "%ё%",  "%Ё%",    "a%c%",   "%c%a",   "ab%ab",  "%ss%",    "%ß%",   "%@shop.example", "%@shop\\_example",
      "%\\a%", "%аа%", "%аб%аб%"};
  const char *texts[] = {"",
                         "анна",
                         "Анна Ёлкина",
                         "abc",
                         "ABC",
                         "a_c",
                         "axc",
                         "скидка 50%",
                         "500 рублей",
                         "back\\slash",
                         "ab",
                         "abab",
                         "ёж",
                         "straße",
                         "STRASSE",
                         "a@shop.example",
                         "a@shop_example",
                         "a@shopxexample",
                         "ааб",
                         "абвгабв",
                         "x",
                         "аб аб"};
  for (const char *pattern : patterns) {
    for (const char *text : texts) {
      for (const char *escape : {static_cast<const char *>(nullptr), "\\"}) {
        const bool ours = sqlLike(pattern, text, escape ? std::optional<char32_t>(U'\\') : std::nullopt);
        EXPECT_EQ(ours, engineLike(db, pattern, text, escape) == 1)
            << "'" << text << "' LIKE '" << pattern << "'" << (escape ? " ESCAPE '\\'" : "");
      }
    }
  }
  sqlite3_close(db);
}

// Long texts go through the sixteen-bytes-at-a-time search: a needle at every
// offset, near misses that share its first and last bytes, and the tail that
// is searched byte by byte.
TEST(SqlLike, findsNeedlesAtEveryOffsetOfLongTexts) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string needles[] = {"a", "ab", "отчёт", "xyz", "доставка-2", "user1234@domain34.example"};
  for (const std::string &needle : needles) {
    // A near miss: the needle with one middle byte changed (or the needle
    // itself when it is too short to have a middle).
    std::string miss = needle;
    if (miss.size() > 2) miss[miss.size() / 2] = miss[miss.size() / 2] == 'q' ? 'w' : 'q';
    const std::string pattern = "%" + needle + "%";
    for (size_t length = 0; length <= 48; ++length) {
      // Whole characters, Cyrillic and ASCII mixed, so the text stays valid UTF-8.
      std::vector<std::string> units;
      for (size_t i = 0; i < length; ++i) units.push_back(i % 5 < 2 ? "б" : i % 5 == 2 ? " " : "z");
      for (size_t at = 0; at <= length; ++at) {
        for (const std::string &inserted : {needle, miss}) {
          std::string text;
          for (size_t i = 0; i <= units.size(); ++i) {
            if (i == at) text += inserted;
            if (i < units.size()) text += units[i];
          }
          EXPECT_EQ(sqlLike(pattern, text, U'\\'), engineLike(db, pattern, text, "\\") == 1)
              << "'" << text << "' LIKE '" << pattern << "'";
        }
      }
    }
    // Upper-case ASCII in a long text still folds.
    std::string upper = std::string(40, 'z') + needle + std::string(40, 'z');
    for (char &c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    EXPECT_EQ(sqlLike(pattern, upper, std::nullopt), engineLike(db, pattern, upper, nullptr) == 1) << upper;
  }
  sqlite3_close(db);
}

} // namespace
} // namespace olvik
