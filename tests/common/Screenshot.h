#pragma once
// Where the tests' pictures of windows go: build/screenshots/, for a person
// to look at.
#include "common/BuildPaths.h"
#include <QDir>
#include <QString>

namespace k32::test {

// The picture's path, its folder made when needed.
inline QString ScreenshotPath(const QString& name)
{
    const QString folder = QString(k32::test::BuildBinDir()) + "/../screenshots";
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

} // namespace k32::test
