#pragma once

class QQuickView;

namespace olvik {

class AppContainer;

// What must happen before the host creates its QGuiApplication: the web
// engine's set-up for Qt Quick and the registration of the scheme that serves
// the mail views' documents.
void prepareApplication();

// Start-up of the application, in this order: the UI binding (the host's
// QGuiApplication) is up; analytics; the orientation policy for the first
// screen; the preferences store; the mail database; the Russian locale data and
// Qt's Russian translations; then the provider container with both resources
// injected, and the root view `OlvikApp` in the window the host gives.
// Runs on the UI thread; returns once the root view is set. Catches nothing: when
// a resource cannot be opened it throws std::runtime_error with a Russian
// reason before the root view runs. The container lives as long as the program.
AppContainer &startApplication(QQuickView &window);

} // namespace olvik
