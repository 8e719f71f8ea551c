#pragma once
// A platform's service address: the one a publisher was given, else the CF_ variable that
// overrides it (tests point it at a loopback fake), else the public default.
#include <QString>

namespace publish {

QString endpointOf(const QString& given, const char* variable, const char* fallback);

} // namespace publish
