#pragma once

#include <QIcon>

#include <functional>

class MainWindow;
class StartupFailureWindow;

namespace olvik {

class AppContainer;

// What a host built around the program may add: a step before the start-up
// (after the QGuiApplication exists), one once the root view is set, and one
// for a failed start-up, which takes the failure window instead of showing it
// when it gives true. The program itself adds nothing; the end-to-end test
// host adds its driver and its first-frame grabs here.
struct HostHooks {
  std::function<void()> beforeStart;
  std::function<void(MainWindow &, AppContainer &)> started;
  std::function<bool(StartupFailureWindow &)> startupFailed;
};

// The application's icon, from the application's own resources, so the window
// carries it wherever the program runs from (the build tree too).
QIcon applicationIcon();

// The host program: the application object, the hand-over to an instance that
// already runs for this profile, the main window with the application in it,
// its channels, the mailto links of the command line and of later launches,
// and the event loop. Returns the exit status.
int runHost(int argc, char *argv[], const HostHooks &hooks = {});

} // namespace olvik
