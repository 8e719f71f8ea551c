#pragma once
// The checkout's folder, and the data folder of this test executable's module (its tests/).
// They come from a small file of each executable's own, so no other compile command holds
// an absolute path and a build in another folder hits the compiler cache.
#include <QString>

namespace testing_support {

QString sourceDir();
QString testDataDir();

} // namespace testing_support
