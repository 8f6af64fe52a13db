/*
 * Drives one pairing from the request for a code to the take-over of the mailboxes. start obtains
 * the pairing and starts the timer, each tick runs check, and an approved status stops the timer
 * and calls finish, which ends in finished or goes back to the shown code with an error. The steps
 * await in detached coroutines and test the QPointer before they touch the object. The generation
 * ties start and status answers to the pairing they were asked for.
 */
#include "features/pairing/presentation/web_pairing_view_model.h"

#include "core/services/service_registry.h"
#include "features/pairing/domain/pairing_service.h"
#include "shared/domain/mail_error_text.h"
#include "util/detached.h"
#include "util/log_categories.h"

#include <QPointer>

namespace olvik {

WebPairingViewModel::WebPairingViewModel(QObject *parent) : QObject(parent) {
  m_poll.setInterval(pollInterval);
  connect(&m_poll, &QTimer::timeout, this, &WebPairingViewModel::check);
}

WebPairingViewModel::WebPairingViewModel(PairingService &pairing, PairingAccounts &accounts, QObject *parent)
    : WebPairingViewModel(parent) {
  m_pairing = &pairing;
  m_accounts = &accounts;
}

WebPairingViewModel::~WebPairingViewModel() = default;

void WebPairingViewModel::componentComplete() {
  const ServiceRegistry &registry = ServiceRegistry::of(this);
  m_pairing = &registry.get<PairingService>();
  m_accounts = &registry.get<PairingAccounts>();
  start();
}

QString WebPairingViewModel::link() const {
  if (!m_pairingShown || !m_pairing) return {};
  // Fully encoded, so the QR code holds plain ASCII whatever the link contains.
  return m_pairingShown->link(m_pairing->site()).toString(QUrl::FullyEncoded);
}

void WebPairingViewModel::start() {
  if (!m_pairing) return;
  // The old poll and pairing go before the new request, so link is empty and check returns early
  // until the new pairing arrives.
  m_poll.stop();
  m_pairingShown.reset();
  m_stage = Stage::Waiting;
  m_error.clear();
  const int generation = ++m_generation;
  Q_EMIT changed();
  runDetached(logUi(), "pairing start", [self = QPointer(this), pairing = m_pairing, generation]() -> QCoro::Task<> {
    std::optional<RelayPairing> started;
    std::exception_ptr failure;
    try {
      started = co_await pairing->start();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self || self->m_generation != generation) co_return;
    if (failure) {
      // The progress stays; leaving and opening the screen again starts anew.
      self->m_error = describeMailError(failure);
      Q_EMIT self->changed();
      co_return;
    }
    self->m_pairingShown = std::move(started);
    self->m_stage = Stage::Showing;
    self->m_poll.start();
    Q_EMIT self->changed();
  });
}

void WebPairingViewModel::check() {
  // A slow request makes ticks pass: one that takes 5 s skips those 2 s and 4 s after its start.
  if (m_checking || !m_pairingShown) return;
  m_checking = true;
  const int generation = m_generation;
  runDetached(logUi(), "pairing status",
              [self = QPointer(this), pairing = m_pairing, id = m_pairingShown->id, generation]() -> QCoro::Task<> {
                std::optional<RelayPairingStatus> status;
                try {
                  status = co_await pairing->status(id);
                } catch (...) {
                  // The next tick asks again.
                }
                if (!self) co_return;
                // Cleared before the generation test: an answer for an old pairing is dropped but
                // must free the flag, or the new pairing would never be checked.
                self->m_checking = false;
                if (!status || self->m_generation != generation || self->m_stage != Stage::Showing) co_return;
                if (*status == RelayPairingStatus::expired) {
                  self->m_poll.stop();
                  self->m_stage = Stage::Expired;
                  Q_EMIT self->changed();
                } else if (*status == RelayPairingStatus::approved) {
                  self->m_poll.stop();
                  self->finish();
                }
              });
}

void WebPairingViewModel::finish() {
  m_stage = Stage::Finishing;
  m_error.clear();
  Q_EMIT changed();
  runDetached(logUi(), "pairing take-over", [self = QPointer(this), accounts = m_accounts]() -> QCoro::Task<> {
    // Needs no catch, since takeOver reports any failure as 0.
    const int added = co_await accounts->takeOver();
    if (!self) co_return;
    if (added > 0) {
      Q_EMIT self->finished();
      co_return;
    }
    // The poll stays stopped, so the approved status is not read again and finish does not repeat
    // by itself.
    self->m_stage = Stage::Showing;
    self->m_error =
        QStringLiteral("С телефона не пришло ни одного ящика — отметьте их при подтверждении или подключите здесь.");
    Q_EMIT self->changed();
  });
}

} // namespace olvik
