#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace olvik {

// The five categories incoming mail is sorted into, in display order. The
// wire names are stored in the cache, in preferences and in relay records.
enum class MailCategory { important, codes, notifications, newsletters, spam };

inline constexpr std::array<MailCategory, 5> kMailCategories{MailCategory::important, MailCategory::codes,
                                                             MailCategory::notifications, MailCategory::newsletters,
                                                             MailCategory::spam};

QString wireName(MailCategory category);
// The category with this wire name, or none; the caller chooses the fallback.
std::optional<MailCategory> tryParseMailCategory(QStringView text);
// The categories the user is told about unless they chose otherwise.
inline constexpr std::array<MailCategory, 3> kDefaultNotifiedCategories{MailCategory::important, MailCategory::codes,
                                                                        MailCategory::notifications};
bool isNotifiedByDefault(MailCategory category);

// Who decided a classification: a rule the user taught, the mail server's own
// spam verdict, or the on-device vote.
enum class ClassificationSource { userRule, provider, heuristics };

QString wireName(ClassificationSource source);
std::optional<ClassificationSource> tryParseClassificationSource(QStringView text);

// The verdict for one message: its category, who decided it, the reason shown
// to the user and the one-time code found in it. A plain value.
struct Classification {
  MailCategory category = MailCategory::important;
  ClassificationSource source = ClassificationSource::heuristics;
  QString reason;
  std::optional<QString> code;

  // "Classification(<category>, <source>, <reason>)", for logs and test output.
  QString toString() const;

  bool operator==(const Classification &) const = default;
};

} // namespace olvik
