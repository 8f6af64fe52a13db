#pragma once

#include "remote/mail_remote.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace olvik {

// Whether a folder on the server already holds a message, found by its
// Message-ID: before storing a copy a second time, or sending again what may
// have gone out. An empty id finds nothing. Fails as the remote does.
QCoro::Task<bool> folderHoldsMessage(MailRemote &remote, QString path, QString messageId);

// The Message-ID header of a raw message, trimmed; empty when it has none.
QString messageIdOf(const QByteArray &rawMessage);

} // namespace olvik
