/*
 * Reads and writes the notification choices in the preferences store. One tolerant reader serves
 * both the controller, which keeps its result in memory and afterwards only writes, and the
 * snapshot function, which reads the store again on each call. Both thus treat a missing list and
 * odd entries alike.
 */
#include "features/notifications/data/notification_preferences.h"

#include "core/settings/preference_keys.h"
#include "core/settings/preferences_store.h"

namespace olvik {

namespace {

QList<MailCategory> readCategories(const PreferencesStore &store) {
  const std::optional<QStringList> stored = store.getStringList(PreferenceKeys::notifiedCategories);
  if (!stored) return QList<MailCategory>(kDefaultNotifiedCategories.begin(), kDefaultNotifiedCategories.end());
  QList<MailCategory> categories;
  for (const QString &name : *stored) {
    const std::optional<MailCategory> category = tryParseMailCategory(name);
    // A repeat keeps its first place: a stored list of A, B, A and an unknown name is read as A,
    // B.
    if (category && !categories.contains(*category)) categories.append(*category);
  }
  return categories;
}

} // namespace

NotifiedCategoriesController::NotifiedCategoriesController(PreferencesStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_categories(readCategories(store)) {}

QCoro::Task<> NotifiedCategoriesController::toggle(MailCategory category, bool on) {
  QList<MailCategory> categories = m_categories;
  if (on && !categories.contains(category)) categories.append(category);
  if (!on) categories.removeAll(category);
  if (categories != m_categories) {
    m_categories = std::move(categories);
    Q_EMIT changed();
  }
  // The whole list is written even when the toggle changed nothing. With no list stored, switching
  // on a default category leaves the set as it is but turns the defaults into an explicit list.
  QStringList names;
  for (MailCategory c : m_categories) names.append(wireName(c));
  return m_store.setStringList(PreferenceKeys::notifiedCategories, names);
}

NotificationChoices storedNotificationChoices(const PreferencesStore &store) {
  return {
      readCategories(store),
      store.getBool(PreferenceKeys::notificationPreviewHidden).value_or(PreferenceDefaults::notificationPreviewHidden)};
}

NotificationPreviewHiddenController::NotificationPreviewHiddenController(PreferencesStore &store, QObject *parent)
    : BoolSettingController(store, PreferenceKeys::notificationPreviewHidden,
                            PreferenceDefaults::notificationPreviewHidden, parent) {}

} // namespace olvik
