#include "compose_links.h"

#include <QPointer>
#include <QVariantMap>

ComposeLinks::ComposeLinks(QObject *parent) : QObject(parent) {}

void ComposeLinks::attach(olvik::MethodMessenger::Endpoint &host) {
  m_channel.emplace(host, QString::fromLatin1(kChannel));
  m_channel->setMethodCallHandler([self = QPointer<ComposeLinks>(this)](const olvik::MethodCall &call) {
    if (!self) return olvik::MethodResult::notImplemented();
    return self->answer(call);
  });
}

bool ComposeLinks::open(const QUrl &url) {
  if (url.scheme().isEmpty() || url.scheme().compare(u"mailto", Qt::CaseInsensitive) != 0) return false;
  const QString text = url.toString(QUrl::FullyEncoded);
  if (m_ready && m_channel)
    m_channel->send(QStringLiteral("compose"), QVariantMap{{QStringLiteral("mailto"), text}});
  else
    m_pending.append(text);
  return true;
}

olvik::MethodResult ComposeLinks::answer(const olvik::MethodCall &call) {
  if (call.method != u"initial") return olvik::MethodResult::notImplemented();
  m_ready = true;
  if (m_pending.isEmpty()) return olvik::MethodResult::success();
  const QStringList waiting = std::exchange(m_pending, {});
  // The application installs its "compose" handler before it asks, so the
  // links the one answer has no room for follow it as calls, in their order;
  // they are queued behind this answer.
  for (qsizetype i = 1; i < waiting.size(); ++i)
    m_channel->send(QStringLiteral("compose"), QVariantMap{{QStringLiteral("mailto"), waiting[i]}});
  return olvik::MethodResult::success(QVariantMap{{QStringLiteral("mailto"), waiting.first()}});
}
