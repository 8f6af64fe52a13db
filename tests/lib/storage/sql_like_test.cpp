/*
 * Compares sqlLike with SQLite's built-in LIKE over every combination of the listed patterns and
 * texts, with and without an escape character. The engine's answer is the expected value, so a new
 * pattern or text needs no result written by hand. The connection is opened directly through the C
 * API and registers no function of its own.
 */
#include "core/storage/sql_like.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace olvik {
namespace {

// The engine's own LIKE, on a connection without our replacement.
int engineLike(sqlite3 *db, const std::string &pattern, const std::string &text, const char *escape) {
  sqlite3_stmt *statement = nullptr;
  sqlite3_prepare_v2(db, escape ? "SELECT ?2 LIKE ?1 ESCAPE ?3" : "SELECT ?2 LIKE ?1", -1, &statement, nullptr);
  // The length is passed explicitly and data() is not null even for an empty string, so an empty
  // pattern is bound as empty text rather than NULL.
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
  // Backslash patterns change meaning with the escape: "%\_%" needs a backslash and one more
  // character without it, matching "back\slash", but a literal underscore with it, matching "a_c".
  const char *patterns[] = {"%", "", "%%", "%анна%", "%АННА%", "анна%", "%анна", "анна", "%a%b%", "%ab%",
                            "%AB%", "a_c", "%_%", "_", "__", "%а_на%", "%50\\%%", "%\\_%", "%\\\\%", "\\",
                            "%x\\", "%ё%", "%Ё%", "a%c%", "%c%a", "ab%ab", "%ss%", "%ß%", "%@shop.example",
                            "%@shop\\_example", "%\\a%", "%аа%", "%аб%аб%"};
  const char *texts[] = {"",          "анна",        "Анна Ёлкина", "abc",        "ABC",          "a_c",
                         "axc",       "скидка 50%",  "500 рублей",  "back\\slash", "ab",           "abab",
                         "ёж",        "straße",      "STRASSE",     "a@shop.example", "a@shop_example",
                         "a@shopxexample", "ааб",   "абвгабв",     "x",          "аб аб"};
  for (const char *pattern : patterns) {
    for (const char *text : texts) {
      // The cast gives both entries one type, which the braced list needs.
      for (const char *escape : {static_cast<const char *>(nullptr), "\\"}) {
        const bool ours = sqlLike(pattern, text, escape ? std::optional<char32_t>(U'\\') : std::nullopt);
        EXPECT_EQ(ours, engineLike(db, pattern, text, escape) == 1)
            << "'" << text << "' LIKE '" << pattern << "'" << (escape ? " ESCAPE '\\'" : "");
      }
    }
  }
  sqlite3_close(db);
}

} // namespace
} // namespace olvik
