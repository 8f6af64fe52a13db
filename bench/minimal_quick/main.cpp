// The floor the start-up figures are read against: the smallest Qt Quick
// program (one window, one Text), started as the benchmarks start ours. With
// OLVIK_GRAB_FIRST_FRAME=FILE it saves its first frame as the test host does,
// the text "FirstFrameAtMs" holding the wall-clock time the frame was shown,
// and quits.
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  QQuickView view;
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  QQmlComponent component(view.engine());
  component.setData("import QtQuick\nText { text: \"Olvik\" }\n", QUrl(QStringLiteral("minimal.qml")));
  view.setContent(component.url(), &component, component.create());
  view.resize(1180, 780);
  const QString target = qEnvironmentVariable("OLVIK_GRAB_FIRST_FRAME");
  if (!target.isEmpty())
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&view, target] {
          const qint64 shownAt = QDateTime::currentMSecsSinceEpoch();
          QTimer::singleShot(200, &view, [&view, target, shownAt] {
            QImage frame = view.grabWindow();
            frame.setText(QStringLiteral("FirstFrameAtMs"), QString::number(shownAt));
            QCoreApplication::exit(frame.save(target, "PNG") ? 0 : 3);
          });
        },
        Qt::SingleShotConnection);
  view.show();
  return QGuiApplication::exec();
}
