#include "test_driver.h"

#include <QCoreApplication>
#include <QImage>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace olvik::test {

namespace {

QObject *findIn(QObject *root, const QString &name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  // Items made by views and loaders are visual children without being QObject
  // children, so both trees are walked.
  if (auto *item = qobject_cast<QQuickItem *>(root))
    for (QQuickItem *child : item->childItems())
      if (QObject *found = findIn(child, name)) return found;
  for (QObject *child : root->children())
    if (!qobject_cast<QQuickItem *>(child))
      if (QObject *found = findIn(child, name)) return found;
  return nullptr;
}

QJsonValue toJson(const QVariant &value) {
  if (value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>())
    return toJson(value.value<QJSValue>().toVariant());
  if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
    QObject *object = value.value<QObject *>();
    if (!object) return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("objectName"), object->objectName()},
                       {QStringLiteral("className"), QString::fromLatin1(object->metaObject()->className())}};
  }
  if (value.metaType().id() == QMetaType::QVariantList) {
    QJsonArray array;
    for (const QVariant &element : value.toList()) array.append(toJson(element));
    return array;
  }
  if (value.metaType().id() == QMetaType::QVariantMap) {
    QJsonObject object;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), toJson(it.value()));
    return object;
  }
  return QJsonValue::fromVariant(value);
}

} // namespace

TestDriver::TestDriver(QQuickView &window) : QObject(&window), m_window(window) {
  window.engine()->rootContext()->setContextProperty(QStringLiteral("driver"), this);
  m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  connect(m_input, &QSocketNotifier::activated, this, &TestDriver::readCommands);
}

QObject *TestDriver::find(const QString &objectName) const {
  if (QObject *found = findIn(m_window.contentItem(), objectName)) return found;
  return findIn(&m_window, objectName);
}

void TestDriver::readCommands() {
  char buffer[4096];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    // The test is gone (or closed its end): leave as the user would.
    m_input->setEnabled(false);
    QCoreApplication::quit();
    return;
  }
  m_pending.append(buffer, got);
  qsizetype end = 0;
  while ((end = m_pending.indexOf('\n')) >= 0) {
    const QByteArray line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    if (line.trimmed().isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject()) {
      reply({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("not a JSON object")}});
      continue;
    }
    QJsonObject answer = run(document.object());
    answer.insert(QStringLiteral("id"), document.object().value(QStringLiteral("id")));
    reply(answer);
  }
}

QJsonObject TestDriver::run(const QJsonObject &command) {
  const QString op = command.value(QStringLiteral("op")).toString();
  const auto failed = [](const QString &why) {
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
  };
  if (op == u"eval") {
    QObject *root = m_window.rootObject();
    if (!root) return failed(QStringLiteral("no root view"));
    QQmlExpression expression(qmlContext(root), root, command.value(QStringLiteral("js")).toString());
    const QVariant value = expression.evaluate();
    if (expression.hasError()) return failed(expression.error().toString());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), toJson(value)}};
  }
  if (op == u"grab") {
    const QString file = command.value(QStringLiteral("file")).toString();
    if (!m_window.grabWindow().save(file, "PNG")) return failed(QStringLiteral("could not save ") + file);
    return {{QStringLiteral("ok"), true}};
  }
  if (op == u"quit") {
    // After the reply is out, the way a user leaves: the window closes.
    QTimer::singleShot(0, &m_window, [this] { m_window.close(); });
    return {{QStringLiteral("ok"), true}};
  }
  return failed(QStringLiteral("unknown op ") + op);
}

void TestDriver::reply(const QJsonObject &answer) {
  const QByteArray line = kReplyMarker + QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
}

} // namespace olvik::test
