/*
 * Turns JSON commands read from standard input into evaluated QML, window grabs and synthetic
 * input on one Quick window, and writes a marked reply line for each. A socket notifier wakes the
 * reader from the event loop, so commands run on the GUI thread between the program's own events.
 * The reader cuts its buffer into lines, and the dispatcher answers a command itself or passes it
 * on to the pointer and keyboard code. That code first resolves an optional target item by object
 * name or button text, then sends events to the window rather than to the item. The unfinished
 * line and the last wheel time stamp are kept between calls.
 */
#include "test_driver.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QKeySequence>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface.h>

#include <unistd.h>

#include <cstdio>

namespace olvik::test {

namespace {

// Depth first, parent before children, so the first match in tree order wins when several objects
// share a name. Visibility plays no part here: hidden items are found too.
QObject *findIn(QObject *root, const QString &name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  // Items made by views and loaders are visual children without being QObject
  // children, so both trees are walked.
  if (auto *item = qobject_cast<QQuickItem *>(root))
    for (QQuickItem *child : item->childItems())
      if (QObject *found = findIn(child, name)) return found;
  // Items are skipped here because the loop above reaches them through their visual parent.
  for (QObject *child : root->children())
    if (!qobject_cast<QQuickItem *>(child))
      if (QObject *found = findIn(child, name)) return found;
  return nullptr;
}

// The first visible button showing exactly this text, popups included (their
// overlay is an item of the window): how a user finds the controls of Qt's own
// dialogs, which carry no object names.
bool showsText(QQuickItem *item, const QString &text) {
  // In Qt Quick this is the effective visibility, false also when an ancestor is hidden, so the
  // whole subtree can be dropped.
  if (!item->isVisible()) return false;
  // inherits() compares class names along the meta-object chain, which matches Qt's private text
  // type, and QML types built on it, without its header.
  if (item->inherits("QQuickText") && item->property("text").toString() == text) return true;
  for (QQuickItem *child : item->childItems())
    if (showsText(child, text)) return true;
  return false;
}

QQuickItem *buttonWithText(QQuickItem *item, const QString &text) {
  if (!item || !item->isVisible()) return nullptr;
  // A button's text, or a label inside it (the file dialog's rows show file names so).
  if (item->inherits("QQuickAbstractButton") && (item->property("text").toString() == text || showsText(item, text)))
    return item;
  // Tried only when the item itself is no match, so an outer button wins over one nested in it.
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = buttonWithText(child, text)) return found;
  return nullptr;
}

// Recursive, so that a QObject or a script value deep inside a list or map gets the same treatment
// as one at the top.
QJsonValue toJson(const QVariant &value) {
  if (value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>())
    return toJson(value.value<QJSValue>().toVariant());
  // A live object has no JSON form; its name and class are enough for a test to tell which one it
  // got. The flag also covers pointers to classes derived from QObject.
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

// Case and spaces around the plus signs don't matter: "ctrl + Shift" gives both modifiers. Unknown
// names are ignored, and an empty text gives none.
Qt::KeyboardModifiers modifiersOf(const QString &text) {
  Qt::KeyboardModifiers modifiers;
  for (const QString &part : text.split(u'+', Qt::SkipEmptyParts)) {
    const QString name = part.trimmed().toLower();
    if (name == u"ctrl")
      modifiers |= Qt::ControlModifier;
    else if (name == u"shift")
      modifiers |= Qt::ShiftModifier;
    else if (name == u"alt")
      modifiers |= Qt::AltModifier;
    else if (name == u"meta")
      modifiers |= Qt::MetaModifier;
  }
  return modifiers;
}

// A missing or unknown name means the left button, so a plain click needs no "button" field.
Qt::MouseButton buttonOf(const QString &name) {
  if (name == u"right") return Qt::RightButton;
  if (name == u"middle") return Qt::MiddleButton;
  return Qt::LeftButton;
}

} // namespace

// The window is the parent, so the driver goes away with it and m_window stays valid for the
// driver's life. The name is set on the engine's root context, from which the root view's context
// descends; that is how "eval" scripts can see it.
TestDriver::TestDriver(QQuickView &window) : QObject(&window), m_window(window) {
  window.engine()->rootContext()->setContextProperty(QStringLiteral("driver"), this);
  m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  connect(m_input, &QSocketNotifier::activated, this, &TestDriver::readCommands);
  m_clock.start();
}

// The second search starts at the window itself and adds its children that are not items, such as
// plain objects held by the root window.
QObject *TestDriver::find(const QString &objectName) const {
  if (QObject *found = findIn(m_window.contentItem(), objectName)) return found;
  return findIn(&m_window, objectName);
}

namespace {

void collectTexts(QQuickItem *item, QVariantList &out) {
  if (!item || !item->isVisible()) return;
  const QVariant format = item->property("textFormat");
  // property() gives an invalid variant for a property the item lacks. Such items are not listed,
  // but their children are still visited.
  if (format.isValid()) {
    out.append(QVariantMap{{QStringLiteral("type"), QString::fromLatin1(item->metaObject()->className())},
                           {QStringLiteral("objectName"), item->objectName()},
                           {QStringLiteral("text"), item->property("text")},
                           {QStringLiteral("textFormat"), format.toInt()}});
  }
  for (QQuickItem *child : item->childItems()) collectTexts(child, out);
}

} // namespace

QVariantList TestDriver::textItems() const {
  QVariantList out;
  // Popups and dialogs sit on the overlay, itself below the content item.
  collectTexts(m_window.contentItem(), out);
  return out;
}

QObject *TestDriver::findButton(const QString &text) const { return buttonWithText(m_window.contentItem(), text); }

void TestDriver::readCommands() {
  char buffer[4096];
  // One read per activation: the notifier promises data, while a second read could block the GUI
  // thread. Whatever is left in the pipe activates the notifier again, so 4096 bounds a chunk, not
  // a command.
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // Zero is the end of input, a negative result an error. The notifier is switched off because a
  // closed pipe stays readable and would fire again on each turn of the loop until the program
  // quits.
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
    // Taken out before it runs: a drag or a held click turns the event loop, and a nested call of
    // this method would otherwise find the same line again.
    m_pending.remove(0, end + 1);
    if (line.trimmed().isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Text that fails to parse gives a null document and ends here too. The reply has no id, since
    // none could be read.
    if (!document.isObject()) {
      reply({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("not a JSON object")}});
      continue;
    }
    QJsonObject answer = run(document.object());
    // A command without an id gives an undefined value, and inserting that leaves the key out of
    // the reply.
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
    // Evaluated with the root object as scope, so its properties and the ids of its context can be
    // used unqualified. Syntax errors and thrown exceptions both show up in hasError().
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
  // The zero timer fires only once control is back in the event loop, by which time readCommands()
  // has written and flushed the reply.
  if (op == u"quit") {
    // After the reply is out, the way a user leaves: the window closes.
    QTimer::singleShot(0, &m_window, [this] { m_window.close(); });
    return {{QStringLiteral("ok"), true}};
  }
  if (op == u"endSession") {
    // After the reply is out, what the platform does when the desktop session
    // ends: the session manager asks the program to commit its data.
    QTimer::singleShot(0, &m_window, [] { QGuiApplicationPrivate::instance()->commitData(); });
    return {{QStringLiteral("ok"), true}};
  }
  if (op == u"activate") {
    // What the window system reports when another program's window comes to
    // the front (false) or this window is brought back (true).
    const bool active = command.value(QStringLiteral("active")).toBool(true);
    QWindowSystemInterface::handleWindowActivated(active ? &m_window : nullptr, Qt::ActiveWindowFocusReason);
    // Window system events are queued; without the flush the state read on the next line could
    // still be the old one.
    QWindowSystemInterface::flushWindowSystemEvents();
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), int(QGuiApplication::applicationState())}};
  }
  static const QStringList inputOps = {QStringLiteral("click"), QStringLiteral("drag"), QStringLiteral("wheel"),
                                       QStringLiteral("key"),   QStringLiteral("type"), QStringLiteral("geometry")};
  if (inputOps.contains(op)) return input(op, command);
  return failed(QStringLiteral("unknown op ") + op);
}

// The order matters: the target is resolved first, then come the operations that need no position,
// and only then is a point worked out and checked. An object name takes precedence over a button
// text. "key" and "type" go to whatever has the focus, even if an item is named, so a field has to
// be focused beforehand.
QJsonObject TestDriver::input(const QString &op, const QJsonObject &command) {
  const auto failed = [](const QString &why) {
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
  };
  const QJsonObject done{{QStringLiteral("ok"), true}};
  const QString name = command.value(QStringLiteral("objectName")).toString();
  const QString buttonText = command.value(QStringLiteral("buttonText")).toString();
  QQuickItem *item = nullptr;
  if (!name.isEmpty()) {
    item = qobject_cast<QQuickItem *>(find(name));
    if (!item) return failed(QStringLiteral("no item named ") + name);
  } else if (!buttonText.isEmpty()) {
    item = qobject_cast<QQuickItem *>(findButton(buttonText));
    if (!item) return failed(QStringLiteral("no visible button ") + buttonText);
  }

  if (op == u"geometry") {
    if (!item) return failed(QStringLiteral("geometry needs an objectName or a buttonText"));
    // Works for a hidden item too, which is why the visibility is part of the answer. For a
    // rotated or scaled item this is the bounding rectangle.
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("value"), QJsonObject{{QStringLiteral("x"), rect.x()},
                                                  {QStringLiteral("y"), rect.y()},
                                                  {QStringLiteral("width"), rect.width()},
                                                  {QStringLiteral("height"), rect.height()},
                                                  {QStringLiteral("visible"), item->isVisible()}}}};
  }

  const Qt::KeyboardModifiers modifiers = modifiersOf(command.value(QStringLiteral("modifiers")).toString());
  if (op == u"key") {
    const QKeySequence sequence =
        QKeySequence::fromString(command.value(QStringLiteral("key")).toString(), QKeySequence::PortableText);
    if (sequence.isEmpty())
      return failed(QStringLiteral("not a key: ") + command.value(QStringLiteral("key")).toString());
    // A sequence can hold several chords: "Ctrl+K, Ctrl+C" gives two key clicks, each with its own
    // modifiers plus those of the command.
    for (int i = 0; i < sequence.count(); ++i)
      QTest::keyClick(&m_window, sequence[i].key(), sequence[i].keyboardModifiers() | modifiers);
    return done;
  }
  if (op == u"type") {
    // Character by character with its text, so that any script types, not only Latin-1.
    for (const QChar character : command.value(QStringLiteral("text")).toString()) {
      const QChar upper = character.toUpper();
      // Qt's key codes for ASCII letters are those of the capitals, so "a" is sent as 0x41, Key_A.
      // "п" has no such code and goes as Key_unknown; its text is what gets typed.
      const auto key = upper.unicode() < 0x80 ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
      QTest::sendKeyEvent(QTest::Press, &m_window, key, QString(character), modifiers);
      QTest::sendKeyEvent(QTest::Release, &m_window, key, QString(character), modifiers);
    }
    return done;
  }

  // Pointer input: at the item's centre (plus an offset) or at a window position.
  QPointF at(command.value(QStringLiteral("x")).toDouble(), command.value(QStringLiteral("y")).toDouble());
  if (item) {
    // A hidden item still has a geometry, and a click there would land on whatever else is shown
    // at that place.
    if (!item->isVisible()) return failed(name + buttonText + QStringLiteral(" is not visible"));
    at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  }
  // The offset also applies to a position given as x and y. An item of 100 by 40 at (10, 20) has
  // its centre at (60, 40); with dx 30 the point is (90, 40).
  at += QPointF(command.value(QStringLiteral("dx")).toDouble(), command.value(QStringLiteral("dy")).toDouble());
  const QPoint point = at.toPoint();
  if (!QRect(QPoint(0, 0), m_window.size()).contains(point))
    return failed(QStringLiteral("(%1, %2) lies outside the window").arg(point.x()).arg(point.y()));

  if (op == u"click") {
    const Qt::MouseButton button = buttonOf(command.value(QStringLiteral("button")).toString());
    const int hold = command.value(QStringLiteral("hold")).toInt(0);
    // The pointer arrives before the button goes down, as with a real mouse, so hover handling has
    // already run.
    QTest::mouseMove(&m_window, point);
    if (command.value(QStringLiteral("double")).toBool()) {
      QTest::mouseDClick(&m_window, button, modifiers, point);
    } else if (hold > 0) {
      QTest::mousePress(&m_window, button, modifiers, point);
      // qWait() keeps the event loop turning, so press-and-hold timers can fire; a plain sleep
      // would hold them up.
      QTest::qWait(hold);
      QTest::mouseRelease(&m_window, button, modifiers, point);
    } else {
      QTest::mouseClick(&m_window, button, modifiers, point);
    }
    return done;
  }
  if (op == u"drag") {
    QPointF to =
        at + QPointF(command.value(QStringLiteral("byX")).toDouble(), command.value(QStringLiteral("byY")).toDouble());
    // An absolute target replaces the relative one, and a missing coordinate keeps the start's:
    // toX 300 alone, from (100, 200), ends at (300, 200).
    if (command.contains(QStringLiteral("toX")) || command.contains(QStringLiteral("toY")))
      to = QPointF(command.value(QStringLiteral("toX")).toDouble(at.x()),
                   command.value(QStringLiteral("toY")).toDouble(at.y()));
    // At least one step, as the interpolation below divides by this number.
    const int steps = qMax(1, command.value(QStringLiteral("steps")).toInt(10));
    QTest::mouseMove(&m_window, point);
    QTest::mousePress(&m_window, Qt::LeftButton, modifiers, point);
    // The moves are spread over time so that handlers see a gradual drag. With byX 260 and 20
    // steps each move covers 13 pixels and the drag takes at least 320 ms; the last step lands
    // exactly on the target.
    for (int i = 1; i <= steps; ++i) {
      QTest::qWait(16);
      QTest::mouseMove(&m_window, (at + (to - at) * i / steps).toPoint());
    }
    QTest::mouseRelease(&m_window, Qt::LeftButton, modifiers, to.toPoint());
    return done;
  }
  if (op == u"wheel") {
    // As a wheel mouse's notches arrive from the windowing system: one event of
    // 120 per notch, no pixel delta, no phase, through the window's own
    // delivery so that the item under the pointer takes it.
    const QPoint angle(command.value(QStringLiteral("angleX")).toInt(0),
                       command.value(QStringLiteral("angleY")).toInt(0));
    QTest::mouseMove(&m_window, point);
    // The larger axis sets the count: angleY -360 gives three events of -120. Less than a full
    // notch still sends one event, so 60 goes out as a single 60.
    const int notches = qMax(1, qMax(qAbs(angle.x()), qAbs(angle.y())) / 120);
    const QPoint notch = angle / notches;
    for (int i = 0; i < notches; ++i) {
      // Events of one loop are made within the same millisecond, so each stamp is at least 16
      // after the last one. If that was 1000 and the clock says 1004, the event gets 1016; after a
      // pause the clock is ahead and takes over.
      m_wheelTime = qMax(m_wheelTime + 16, static_cast<ulong>(m_clock.elapsed()));
      QWindowSystemInterface::handleWheelEvent(&m_window, m_wheelTime, at, m_window.mapToGlobal(at), QPoint(), notch,
                                               modifiers, Qt::NoScrollPhase, Qt::MouseEventNotSynthesized);
    }
    // Delivers the queued events now, so that the reply goes out after the window has received
    // them.
    QWindowSystemInterface::flushWindowSystemEvents();
    return done;
  }
  // Reached only if the list in run() names an operation that has no branch here.
  return failed(QStringLiteral("unknown op ") + op);
}

// Compact JSON escapes line breaks inside strings, so an answer always fits on one line, and the
// marker sets it apart from other output on stdout. The flush is needed because a pipe is fully
// buffered and the test would wait for a reply still held here.
void TestDriver::reply(const QJsonObject &answer) {
  const QByteArray line = kReplyMarker + QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
}

} // namespace olvik::test
