#pragma once

#include "app/app_lifecycle.h"
#include "app/mail_runtime.h"

#include <QObject>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace olvik {

// Keeps MailRuntime alive exactly while at least one account exists: made when
// the first account is added, destroyed when the last is removed, never by a
// change of the window. It is also the one stable way in for taps, pushes and
// compose requests, and for the lifecycle: it hands them to the runtime alive
// at that moment, so a handler registered once never reaches an ended one.
// The QML singleton `MailRuntimeHost`; the home shell reports its first frame
// here, which starts the runtime. Lives as long as the container; UI thread.
class MailRuntimeHost : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using Factory = std::function<std::unique_ptr<MailRuntime>()>;

  // `hasAccounts` gives whether an account exists; call accountsChanged on
  // every change of the list. Without a factory (views tested alone) no
  // runtime is ever made.
  MailRuntimeHost(Factory factory, std::function<bool()> hasAccounts, QObject *parent = nullptr);
  ~MailRuntimeHost() override;

  static MailRuntimeHost *create(QQmlEngine *engine, QJSEngine *);

  MailRuntime *runtime() const { return m_runtime.get(); }
  DesktopLifecycle &lifecycle() { return m_lifecycle; }

  void accountsChanged();
  // The shell showed: the runtime starts after the window's next frame (at
  // once without a window).
  Q_INVOKABLE void shellShown(QQuickWindow *window);

  void open(const MailPush &push);
  void received(const MailPush &push);
  void compose(const QVariant &request);

Q_SIGNALS:
  void runtimeChanged();

private:
  void startRuntime();

  Factory m_factory;
  std::function<bool()> m_hasAccounts;
  std::unique_ptr<MailRuntime> m_runtime;
  DesktopLifecycle m_lifecycle;
};

} // namespace olvik
