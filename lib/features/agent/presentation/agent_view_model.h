#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olvik {

class AgentAccess;

// The agent screen's state: the two switches and their lines, and while
// access is on with a known token, the endpoint, the token (hidden as 24
// bullets until shown on this screen) and the two client snippets. Made by
// QML, which takes AgentAccess from the engine's service registry, or by tests
// with a fake. UI thread.
class AgentViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool allowChanges READ allowChanges NOTIFY changed)
  Q_PROPERTY(QString accessLine READ accessLine NOTIFY changed)
  Q_PROPERTY(bool accessLineIsError READ accessLineIsError NOTIFY changed)
  Q_PROPERTY(QString changesLine READ changesLine NOTIFY changed)
  Q_PROPERTY(bool connectionShown READ connectionShown NOTIFY changed)
  Q_PROPERTY(QString endpoint READ endpoint CONSTANT)
  Q_PROPERTY(QString token READ token NOTIFY changed)
  Q_PROPERTY(bool tokenShown READ tokenShown NOTIFY changed)
  Q_PROPERTY(QString tokenText READ tokenText NOTIFY changed)
  Q_PROPERTY(QString claudeCodeCommand READ claudeCodeCommand NOTIFY changed)
  Q_PROPERTY(QString mcpJsonConfig READ mcpJsonConfig NOTIFY changed)

public:
  explicit AgentViewModel(QObject *parent = nullptr);
  explicit AgentViewModel(AgentAccess &access, QObject *parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  bool enabled() const;
  bool allowChanges() const;
  QString accessLine() const;
  bool accessLineIsError() const;
  QString changesLine() const;
  bool connectionShown() const;
  QString endpoint() const;
  QString token() const;
  bool tokenShown() const { return m_tokenShown; }
  QString tokenText() const;
  QString claudeCodeCommand() const;
  QString mcpJsonConfig() const;

  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE void setAllowChanges(bool allowChanges);
  Q_INVOKABLE void regenerateToken();
  Q_INVOKABLE void toggleTokenShown();
  // Puts the text on the clipboard.
  Q_INVOKABLE void copy(const QString &text);

Q_SIGNALS:
  void changed();

private:
  void attach(AgentAccess *access);

  AgentAccess *m_access = nullptr;
  bool m_tokenShown = false;
};

} // namespace olvik
