#pragma once

#include <QString>

namespace olvik {

// The application's version name and build number, fixed at build time: the
// project's version and OLVIK_BUILD_NUMBER of the top-level CMakeLists.txt.
QString appVersionName();
QString appBuildNumber();

} // namespace olvik
