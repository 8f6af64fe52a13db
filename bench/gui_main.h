#pragma once

#include "main.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace olvik::bench {

// The main of a benchmark that shows views: offscreen unless told otherwise,
// with the application's own start-up settings.
inline int runGuiBenchmarks(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  olvik::prepareApplication();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

} // namespace olvik::bench
