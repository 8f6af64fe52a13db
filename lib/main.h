#pragma once

class QQuickView;

namespace olvik {

class AppContainer;

// What must happen before the host creates its QGuiApplication: the web
// engine's set-up for Qt Quick and the registration of the scheme that serves
// the mail views' documents.
void prepareApplication();

// Dates and numbers in Russian, and Qt's own Russian texts (the stock dialogs,
// the context menus of text fields). Part of the start-up; once per process.
void loadRussianLocale();

// Start-up of the application, in this order: the UI binding (the host's
// QGuiApplication) is up; analytics; the orientation policy for the first
// screen; the preferences store; the mail database; the Russian locale data and
// Qt's Russian translations; then the provider container with both resources
// injected, and the root view `OlvikApp` in the window the host gives.
// Runs on the UI thread; returns once the root view is set. When the preferences
// or the database cannot be read it throws StartupError (the file, the reason
// and what the user can do, in Russian) before the root view runs; any other
// failure is a std::runtime_error with a Russian reason. The container lives as
// long as the program.
AppContainer &startApplication(QQuickView &window);

} // namespace olvik
