/*
 * Turns two build-time macros into QString values, falling back to "0.0.0" and "0" when undefined.
 */
#include "app/app_version.h"

#ifndef OLVIK_VERSION
#define OLVIK_VERSION "0.0.0"
#endif
#ifndef OLVIK_BUILD_NUMBER
#define OLVIK_BUILD_NUMBER "0"
#endif

namespace olvik {

QString appVersionName() { return QStringLiteral(OLVIK_VERSION); }

QString appBuildNumber() { return QStringLiteral(OLVIK_BUILD_NUMBER); }

} // namespace olvik
