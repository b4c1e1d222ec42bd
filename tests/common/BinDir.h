#pragma once
// The folder of the built programs: build/bin, or a copy of it named by
// K32_TEST_BIN_DIR (the unprivileged test runs use a copy that every user
// can read when the build folder is private).
#include <cstdlib>
#include <string>

namespace k32::test {

inline std::string BinDir()
{
    const char* copy = std::getenv("K32_TEST_BIN_DIR");
    return copy && *copy ? std::string(copy) : std::string(K32_BIN_DIR);
}

} // namespace k32::test
