#pragma once

#include <functional>

class MainWindow;

namespace olvik {

class AppContainer;

// What a host built around the program may add: a step before the start-up
// (after the QGuiApplication exists) and one once the root view is set. The
// program itself adds nothing; the end-to-end test host adds its driver here.
struct HostHooks {
  std::function<void()> beforeStart;
  std::function<void(MainWindow &, AppContainer &)> started;
};

// The host program: the application object, the single-instance hand-over, the
// main window with the application in it, and the event loop. Returns the exit
// status.
int runHost(int argc, char *argv[], const HostHooks &hooks = {});

} // namespace olvik
