#pragma once
// The folder of the built programs: build/bin, or a copy of it named by
// K32_TEST_BIN_DIR (the unprivileged test runs use a copy that every user
// can read when the build folder is private).
#include "common/BuildPaths.h"
#include <cstdlib>
#include <string>

namespace k32::test {

inline std::string BinDir()
{
    const char* copy = std::getenv("K32_TEST_BIN_DIR");
    return copy && *copy ? std::string(copy) : std::string(k32::test::BuildBinDir());
}

} // namespace k32::test
