#include "main.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The application library's tests: the web engine and our document scheme are
// set up before the QGuiApplication, as the host program does.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  olvik::prepareApplication();
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
