#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace olvik {

class AccountsController;
class AgentAccess;
class InstallationSync;
class Navigator;
class NotificationAvailability;
class NotificationPreviewHiddenController;
class NotifiedCategoriesController;
class OfflineStorageEnabledController;
class OfflineStorageLimitController;
class RemoteImagesController;
class RulesProvider;
class ServiceRegistry;
class SnackBarHost;
class StorageUsageProvider;
class SyncStatusController;
class ThemeModeController;
struct AppVersionInfo;

// The settings hub's state: the mailbox rows, the notification card, the
// cards that lead to the sub-pages, remote images, the theme and the version
// line; and its steps, which write the settings and open the pages. It needs
// every service of the registry but the three preference switches, which a
// damaged preference file leaves out: their rows then stay at rest.
// A setting write that fails is shown as a snack bar. Made by QML (services
// from the engine's registry) or by tests with a registry of fakes. UI thread.
class SettingsViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // One map per account: id, email, provider (wire id), subtitle, failed.
  Q_PROPERTY(QVariantList accounts READ accounts NOTIFY accountsChanged)
  Q_PROPERTY(bool notificationsShown READ notificationsShown NOTIFY notificationsChanged)
  Q_PROPERTY(QString notificationStatus READ notificationStatus NOTIFY notificationsChanged)
  // One map per category, in the card's order: name (wire), title, subtitle, on.
  Q_PROPERTY(QVariantList categories READ categories NOTIFY notificationsChanged)
  Q_PROPERTY(bool previewHidden READ previewHidden NOTIFY notificationsChanged)
  Q_PROPERTY(bool remoteImages READ remoteImages NOTIFY settingsChanged)
  Q_PROPERTY(QString themeMode READ themeMode NOTIFY settingsChanged)
  Q_PROPERTY(QString rulesText READ rulesText NOTIFY rulesChanged)
  Q_PROPERTY(QString agentText READ agentText NOTIFY agentChanged)
  Q_PROPERTY(QString storageText READ storageText NOTIFY storageChanged)
  Q_PROPERTY(QString versionText READ versionText NOTIFY settingsChanged)

public:
  explicit SettingsViewModel(QObject *parent = nullptr);
  explicit SettingsViewModel(const ServiceRegistry &services, QObject *parent = nullptr);
  ~SettingsViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  QVariantList accounts() const;
  bool notificationsShown() const { return m_notificationsShown; }
  QString notificationStatus() const;
  QVariantList categories() const;
  bool previewHidden() const;
  bool remoteImages() const;
  QString themeMode() const;
  QString rulesText() const;
  QString agentText() const;
  QString storageText() const;
  QString versionText() const { return m_versionText; }

  Q_INVOKABLE void openAccount(const QString &accountId);
  Q_INVOKABLE void openPhone();
  Q_INVOKABLE void openRules();
  Q_INVOKABLE void openAgent();
  Q_INVOKABLE void openStorage();
  Q_INVOKABLE void setCategory(const QString &name, bool on);
  Q_INVOKABLE void setPreviewHidden(bool hidden);
  Q_INVOKABLE void setRemoteImages(bool load);
  Q_INVOKABLE void setThemeMode(const QString &mode);

Q_SIGNALS:
  void accountsChanged();
  void notificationsChanged();
  void settingsChanged();
  void rulesChanged();
  void agentChanged();
  void storageChanged();

private:
  void attach(const ServiceRegistry &services);
  void lookUpNotifications();
  void push(const QString &location);
  // Runs a setting write; its failure becomes a snack bar.
  void write(const char *what, std::function<QCoro::Task<>()> work);

  AccountsController *m_accounts = nullptr;
  SyncStatusController *m_status = nullptr;
  AgentAccess *m_agent = nullptr;
  Navigator *m_navigation = nullptr;
  SnackBarHost *m_snackBars = nullptr;
  ThemeModeController *m_theme = nullptr;
  RemoteImagesController *m_remoteImages = nullptr;
  NotifiedCategoriesController *m_categories = nullptr;
  NotificationPreviewHiddenController *m_previewHidden = nullptr;
  NotificationAvailability *m_availability = nullptr;
  InstallationSync *m_installation = nullptr;
  RulesProvider *m_rules = nullptr;
  StorageUsageProvider *m_usage = nullptr;
  OfflineStorageEnabledController *m_offlineEnabled = nullptr;
  OfflineStorageLimitController *m_offlineLimit = nullptr;
  bool m_attached = false;
  bool m_notificationsShown = true;
  QString m_versionText = QStringLiteral("Olvik ");
};

} // namespace olvik
