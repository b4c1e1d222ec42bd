#pragma once
// The names a shared library defines for the dynamic linker, as nm lists
// them: what any program that loads it can reach.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace k32::test {

// Nothing, with a test failure, when nm (binutils) cannot list the library.
inline std::optional<std::set<std::string>> DynamicSymbols(const std::string& library)
{
    const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run nm";
        return std::nullopt;
    }
    std::string output;
    char chunk[4096];
    while (const size_t n = fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "nm (binutils) is needed to list the library's exports and failed:\n" << output;
        return std::nullopt;
    }
    std::set<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>[@version]"
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

} // namespace k32::test
