/*
 * Drives the offline storage screen: the switch, the limit, the usage figures and the confirmation
 * before anything is deleted. Figures come from the shared usage provider, while actions go to the
 * settings controllers and to the storage itself. Turning storage off and clearing it take two
 * steps: a request records a pending confirmation, and confirm() or cancel() resolves it. Actions
 * work on a copy of the services, so they can finish after the screen has closed, and those that
 * may change what is stored end by having the provider measure again.
 */
#include "features/settings/presentation/storage_view_model.h"

#include "core/services/service_registry.h"
#include "core/settings/bool_setting_controller.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "features/settings/data/storage_usage_provider.h"
#include "features/settings/domain/offline_storage.h"
#include "features/settings/domain/storage_texts.h"
#include "shared/domain/mail_error_text.h"
#include "shared/widgets/snack_bar_host.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QVariantMap>

#include <algorithm>

namespace olvik {

namespace {

constexpr qint64 kBytesPerMegabyte = 1024 * 1024;

// Texts a coroutine needs live here (GCC 12 coroutine rule).
const QString &freedPrefix() {
  // Built once at the first call and shared by later ones.
  static const QString text = QStringLiteral("Освобождено ");
  return text;
}

void showFailure(SnackBarHost &snackBars, std::exception_ptr error) { snackBars.show(describeMailError(error)); }

} // namespace

StorageViewModel::StorageViewModel(QObject *parent) : QObject(parent) {}

StorageViewModel::StorageViewModel(Services services, QObject *parent) : QObject(parent) { attach(services); }

StorageViewModel::~StorageViewModel() { *m_alive = false; }

// If the registry lacks a service, the exception comes before attach() is entered. The screen then
// stays without services, and getters and actions fall back on their empty cases.
void StorageViewModel::componentComplete() {
  if (m_services) return;
  try {
    const ServiceRegistry &registry = ServiceRegistry::of(this);
    attach(Services{registry.get<OfflineStorageEnabledController>(), registry.get<OfflineStorageLimitController>(),
                    registry.get<OfflineStorage>(), registry.get<StorageUsageProvider>(),
                    registry.get<SnackBarHost>()});
  } catch (const std::exception &error) {
    qCWarning(logUi) << "storage screen without its services:" << error.what();
  }
}

void StorageViewModel::attach(Services services) {
  m_services.emplace(services);
  connect(&services.enabled, &BoolSettingController::changed, this, &StorageViewModel::changed);
  connect(&services.limit, &OfflineStorageLimitController::changed, this, &StorageViewModel::changed);
  connect(&services.usage, &StorageUsageProvider::changed, this, &StorageViewModel::changed);
  // Watching starts the first measurement if nobody else watches. It comes after the connections,
  // so the change signals reach this screen.
  services.usage.watch(this);
  Q_EMIT changed();
}

bool StorageViewModel::enabled() const { return m_services && m_services->enabled.value(); }

bool StorageViewModel::usageKnown() const { return m_services && m_services->usage.usage().has_value(); }

// Without services the usage counts as unknown, which reads "Считаем…".
QString StorageViewModel::usageText() const {
  return storageSummary(m_services ? m_services->usage.usage() : std::nullopt, limitMb());
}

// The filled part of the limit, from 0 to 1. With a limit of 250, a total of 131072000 bytes gives
// 131072000 / 262144000 = 0.5, and 300 MB gives 1.2, cut to 1. A limit of zero or less gives 0 and
// avoids the division.
double StorageViewModel::usageFraction() const {
  if (!usageKnown() || limitMb() <= 0) return 0;
  const double fraction = double(m_services->usage.usage()->total()) / (double(limitMb()) * kBytesPerMegabyte);
  return std::clamp(fraction, 0.0, 1.0);
}

// An empty text means the size is not known, which differs from "0 МБ" for a known size of zero.
// The two getters below work alike.
QString StorageViewModel::bodiesText() const {
  return usageKnown() ? storageSizeText(m_services->usage.usage()->bodies) : QString();
}

QString StorageViewModel::imagesText() const {
  return usageKnown() ? storageSizeText(m_services->usage.usage()->images) : QString();
}

QString StorageViewModel::attachmentsText() const {
  return usageKnown() ? storageSizeText(m_services->usage.usage()->attachments) : QString();
}

// 250 stands in until the services are attached.
int StorageViewModel::limitMb() const { return m_services ? int(m_services->limit.limitMb()) : 250; }

QVariantList StorageViewModel::limits() const {
  QVariantList out;
  for (const qint64 megabytes : OfflineStorageLimitController::offeredLimitsMb())
    out << QVariantMap{{QStringLiteral("megabytes"), int(megabytes)},
                       {QStringLiteral("text"), megabytesText(megabytes)}};
  return out;
}

// False during each new measurement too, since the provider drops its value before measuring.
bool StorageViewModel::clearShown() const { return usageKnown() && m_services->usage.usage()->total() > 0; }

QString StorageViewModel::confirmationTitle() const {
  switch (m_confirmation) {
  case Confirmation::turnOff: return QStringLiteral("Не хранить письма?");
  case Confirmation::clear: return QStringLiteral("Удалить сохранённые письма?");
  case Confirmation::none: break;
  }
  // Reached when nothing is pending, so an empty title goes with no confirmation.
  return {};
}

QString StorageViewModel::confirmationAction() const {
  switch (m_confirmation) {
  case Confirmation::turnOff: return QStringLiteral("Не хранить");
  case Confirmation::clear: return QStringLiteral("Удалить");
  case Confirmation::none: break;
  }
  return {};
}

QString StorageViewModel::confirmationText() const {
  return QStringLiteral("Список писем останется, а сами письма, картинки и вложения скачаются снова, когда вы их "
                        "откроете.");
}

void StorageViewModel::requestEnabled(bool enabled) {
  if (!m_services) return;
  if (!enabled) {
    // Nothing changes until the user confirms; the switch shows the setting meanwhile.
    Q_EMIT changed();
    // Asked only when storage is on; a request to turn off what is already off just refreshes the
    // switch.
    if (m_services->enabled.value()) ask(Confirmation::turnOff);
    return;
  }
  // The copy lets the work go on without this object, which may be destroyed while the write is
  // pending.
  const Services s = *m_services;
  run("turn offline storage on", [s]() -> QCoro::Task<> {
    try {
      QCoro::Task<> writing = s.enabled.set(true);
      co_await writing;
    } catch (...) {
      showFailure(s.snackBars, std::current_exception());
    }
  });
}

// Accepts only the offered limits, then writes the limit, measures, trims and measures again to
// tell the user how much was freed. With 300 MB before and 240 MB after, the snack bar names 60
// MB.
void StorageViewModel::chooseLimit(int megabytes) {
  if (!m_services || !OfflineStorageLimitController::offeredLimitsMb().contains(megabytes)) return;
  const Services s = *m_services;
  run("change the offline storage limit", [s, megabytes]() -> QCoro::Task<> {
    // The new limit holds at once even when writing it to disk fails, so the
    // trim below still follows it.
    try {
      QCoro::Task<> writing = s.limit.set(megabytes);
      co_await writing;
    } catch (...) {
      showFailure(s.snackBars, std::current_exception());
    }
    // This measurement serves only the message. If it fails, the trim still runs and the user is
    // told nothing about freed space.
    std::optional<StorageUsage> before;
    try {
      QCoro::Task<StorageUsage> measuring = s.storage.usage();
      before = co_await measuring;
    } catch (const std::exception &error) {
      qCWarning(logUi) << "offline storage not measured before a trim:" << error.what();
    }
    bool trimmed = false;
    try {
      QCoro::Task<> trimming = s.storage.trim();
      co_await trimming;
      trimmed = true;
    } catch (...) {
      showFailure(s.snackBars, std::current_exception());
    }
    // Runs after a failed trim as well, so that the figures on the screen are read afresh either
    // way.
    s.usage.invalidate();
    if (!trimmed || !before) co_return;
    std::optional<StorageUsage> after;
    try {
      QCoro::Task<StorageUsage> measuring = s.storage.usage();
      after = co_await measuring;
    } catch (const std::exception &error) {
      qCWarning(logUi) << "offline storage not measured after a trim:" << error.what();
    }
    // A trim that freed nothing shows no message; the test also keeps the difference above zero.
    if (after && after->total() < before->total())
      s.snackBars.show(freedPrefix() + storageSizeText(before->total() - after->total()));
  });
}

void StorageViewModel::requestClear() {
  if (m_services) ask(Confirmation::clear);
}

// Takes the pending confirmation and resets it before starting the work, so a second call finds
// none and returns without deleting again.
void StorageViewModel::confirm() {
  if (!m_services) return;
  const Confirmation confirmed = m_confirmation;
  m_confirmation = Confirmation::none;
  Q_EMIT changed();
  const Services s = *m_services;
  const bool turnOff = confirmed == Confirmation::turnOff;
  if (confirmed == Confirmation::none) return;
  run(turnOff ? "turn offline storage off" : "clear offline storage", [s, turnOff]() -> QCoro::Task<> {
    // Turning off has one step more than clearing: the setting is written first, then both delete
    // what is stored.
    if (turnOff) {
      try {
        QCoro::Task<> writing = s.enabled.set(false);
        co_await writing;
      } catch (...) {
        showFailure(s.snackBars, std::current_exception());
      }
    }
    try {
      QCoro::Task<> clearing = s.storage.clear();
      co_await clearing;
    } catch (...) {
      showFailure(s.snackBars, std::current_exception());
    }
    // Runs whether or not the deletion succeeded, so the figures are measured again in both cases.
    s.usage.invalidate();
  });
}

void StorageViewModel::cancel() {
  if (m_confirmation == Confirmation::none) return;
  m_confirmation = Confirmation::none;
  Q_EMIT changed();
}

// Replaces any earlier pending confirmation; the title and action texts follow the new one.
void StorageViewModel::ask(Confirmation confirmation) {
  m_confirmation = confirmation;
  Q_EMIT changed();
}

// Runs an action detached and counts it while it lasts. A standard exception is caught and logged
// here, so the count still goes down after such a failure.
void StorageViewModel::run(const char *what, std::function<QCoro::Task<>()> work) {
  ++m_running;
  std::weak_ptr<bool> alive = m_alive;
  // The work goes on when the screen closes; only the count is the screen's.
  runDetached(logUi(), what, [this, alive, work = std::move(work)]() -> QCoro::Task<> {
    try {
      QCoro::Task<> working = work();
      co_await working;
    } catch (const std::exception &error) {
      qCWarning(logUi) << "storage screen action failed:" << error.what();
    }
    // The weak pointer expires together with this object, and m_running may be touched only before
    // that.
    if (!alive.expired()) --m_running;
  });
}

} // namespace olvik
