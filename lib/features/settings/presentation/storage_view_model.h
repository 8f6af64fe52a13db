#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace olvik {

class OfflineStorage;
class OfflineStorageEnabledController;
class OfflineStorageLimitController;
class SnackBarHost;
class StorageUsageProvider;

// The offline-storage screen's state: the switch, the usage with its bar and
// three rows, the five limits and the clear button, and the confirmation
// dialog that turning storage off or clearing it asks first (`confirmation`
// names which one is open). Every failure of a write, a clear or a trim is
// shown as a snack bar with the user's text of it. Made by QML, which takes
// the services from the engine's service registry, or by tests with fakes.
// The usage is measured while the screen exists. UI thread.
class StorageViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool usageKnown READ usageKnown NOTIFY changed)
  Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
  Q_PROPERTY(double usageFraction READ usageFraction NOTIFY changed)
  Q_PROPERTY(QString bodiesText READ bodiesText NOTIFY changed)
  Q_PROPERTY(QString imagesText READ imagesText NOTIFY changed)
  Q_PROPERTY(QString attachmentsText READ attachmentsText NOTIFY changed)
  Q_PROPERTY(int limitMb READ limitMb NOTIFY changed)
  Q_PROPERTY(QVariantList limits READ limits CONSTANT)
  Q_PROPERTY(bool clearShown READ clearShown NOTIFY changed)
  Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
  Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
  Q_PROPERTY(QString confirmationAction READ confirmationAction NOTIFY changed)
  Q_PROPERTY(QString confirmationText READ confirmationText CONSTANT)

public:
  // Which question the screen asks before it deletes anything.
  enum class Confirmation { none, turnOff, clear };
  Q_ENUM(Confirmation)

  struct Services {
    OfflineStorageEnabledController &enabled;
    OfflineStorageLimitController &limit;
    OfflineStorage &storage;
    StorageUsageProvider &usage;
    SnackBarHost &snackBars;
  };

  explicit StorageViewModel(QObject *parent = nullptr);
  explicit StorageViewModel(Services services, QObject *parent = nullptr);
  ~StorageViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  bool enabled() const;
  bool usageKnown() const;
  QString usageText() const;
  double usageFraction() const;
  QString bodiesText() const;
  QString imagesText() const;
  QString attachmentsText() const;
  int limitMb() const;
  // {megabytes, text} of each offered limit, smallest first.
  QVariantList limits() const;
  bool clearShown() const;
  Confirmation confirmation() const { return m_confirmation; }
  bool confirming() const { return m_confirmation != Confirmation::none; }
  QString confirmationTitle() const;
  QString confirmationAction() const;
  QString confirmationText() const;

  // The switch was flipped: turning on takes effect at once, turning off asks first.
  Q_INVOKABLE void requestEnabled(bool enabled);
  // Sets the limit, trims the storage down to it and says what that freed.
  Q_INVOKABLE void chooseLimit(int megabytes);
  Q_INVOKABLE void requestClear();
  // The open question's answer: deletes, or leaves everything as it was.
  Q_INVOKABLE void confirm();
  Q_INVOKABLE void cancel();

  // Whether an action's writes, clear or trim still run.
  bool busy() const { return m_running > 0; }

Q_SIGNALS:
  void changed();

private:
  void attach(Services services);
  void ask(Confirmation confirmation);
  void run(const char *what, std::function<QCoro::Task<>()> work);

  std::optional<Services> m_services;
  Confirmation m_confirmation = Confirmation::none;
  int m_running = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace olvik
