/*
 * Checks the two notification preferences, the chosen categories and the hidden preview, against a
 * JSON store in a temporary directory. Controllers are created afresh over the same store to prove
 * that a value was saved and not just held in memory.
 */
#include "features/notifications/data/notification_preferences.h"

#include "core/settings/json_preferences_store.h"
#include "support/coro_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvik {
namespace {

using test::await;

class NotificationPreferencesTest : public ::testing::Test {
protected:
  // Must precede `m_store`, whose path is built from it.
  QTemporaryDir m_dir;
  JsonPreferencesStore m_store{m_dir.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(NotificationPreferencesTest, readsTheStoredCategoriesInTheirOrder) {
  using C = MailCategory;
  // An absent key gives the default three, while a stored empty list means none. Unknown names,
  // wrong case included, are skipped, and a repeated name counts once at its first place.
  const std::vector<std::pair<std::optional<QStringList>, QList<MailCategory>>> rows{
      {std::nullopt, {C::important, C::codes, C::notifications}},
      {QStringList{}, {}},
      {QStringList{"bogus", "codes"}, {C::codes}},
      {QStringList{"spam", "important", "spam"}, {C::spam, C::important}},
      {QStringList{"Codes"}, {}},
  };
  for (const auto &[stored, expected] : rows) {
    if (stored)
      await(m_store.setStringList("notified_categories", *stored));
    else
      await(m_store.remove("notified_categories"));
    EXPECT_EQ(NotifiedCategoriesController(m_store).categories(), expected)
        << stored.value_or(QStringList{"<absent>"}).join(',').toStdString();
  }
}

TEST_F(NotificationPreferencesTest, toggleChangesTheSetFirstThenStoresItsWireNames) {
  NotifiedCategoriesController controller(m_store);
  QSignalSpy spy(&controller, &NotifiedCategoriesController::changed);
  // The task is kept without awaiting it, to show that the signal and the new set do not wait for
  // the write.
  auto write = controller.toggle(MailCategory::codes, false);
  EXPECT_EQ(spy.size(), 1);
  EXPECT_FALSE(controller.contains(MailCategory::codes));
  await(std::move(write));
  await(controller.toggle(MailCategory::newsletters, true));
  // Switching on a category that is already on emits nothing, so the count stays at 2.
  await(controller.toggle(MailCategory::newsletters, true));
  EXPECT_EQ(spy.size(), 2);
  // A second store opened on the same path sees what reached the file: codes is gone and
  // newsletters is appended at the end.
  EXPECT_EQ(JsonPreferencesStore(m_store.path()).getStringList("notified_categories"),
            (QStringList{"important", "notifications", "newsletters"}));

  for (MailCategory c : kMailCategories) await(controller.toggle(c, false));
  EXPECT_TRUE(NotifiedCategoriesController(m_store).categories().isEmpty()); // stays empty, not the default
}

TEST_F(NotificationPreferencesTest, previewsAreShownUnlessHidden) {
  EXPECT_FALSE(NotificationPreviewHiddenController(m_store).value());
  // Each step uses a new controller, so the value has to travel through the store.
  await(NotificationPreviewHiddenController(m_store).set(true));
  EXPECT_TRUE(NotificationPreviewHiddenController(m_store).value());
  EXPECT_EQ(m_store.getBool("notification_preview_hidden"), true);
}

} // namespace
} // namespace olvik
