#pragma once

#include "classification/mail_category.h"
#include "core/settings/bool_setting_controller.h"
#include "features/notifications/domain/new_mail_notification.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace olvik {

class PreferencesStore;

// The categories whose new mail is announced, as observable state over
// "notified_categories": a set kept in the stored list's order. Absent means
// the default categories; unknown names are dropped, and an empty list means
// nothing is announced. Reads the store once, when made (a stored value that is
// not a list of texts throws there). Event-loop thread.
class NotifiedCategoriesController : public QObject {
  Q_OBJECT
public:
  explicit NotifiedCategoriesController(PreferencesStore &store, QObject *parent = nullptr);

  const QList<MailCategory> &categories() const { return m_categories; }
  bool contains(MailCategory category) const { return m_categories.contains(category); }

  // Adds (on) or removes (off) the category; listeners see the new set at once,
  // and the task completes when the list of wire names is on disk.
  QCoro::Task<> toggle(MailCategory category, bool on);

Q_SIGNALS:
  void changed();

private:
  PreferencesStore &m_store;
  QList<MailCategory> m_categories;
};

// Whether pushes name only the sender, without subject, preview or code
// ("notification_preview_hidden", default false). The relay applies it: it is
// sent as `hidePreview` with every installation registration.
class NotificationPreviewHiddenController final : public BoolSettingController {
public:
  explicit NotificationPreviewHiddenController(PreferencesStore &store, QObject *parent = nullptr);
};

// The stored choices as they are at this moment: the notified categories and
// whether the text of a message is hidden. For local notifications, which must
// follow a change made anywhere at once.
NotificationChoices storedNotificationChoices(const PreferencesStore &store);

} // namespace olvik
