// The built libVeskoTapi.so exports its 21 entry points and nothing else, and
// the header lists them in the order the program resolves them.
#include "telephony/EntryPointNames.h"
#include "telephony/VeskoTapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kLibrary = std::string(K32_BIN_DIR) + "/libVeskoTapi.so";

struct DlCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using DlHandle = std::unique_ptr<void, DlCloser>;

TEST(TapiExports, EveryEntryPointResolvesByName)
{
    DlHandle handle(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(handle) << dlerror();
    for (const std::string& name : k32::test::kTapiEntryPoints)
        EXPECT_NE(dlsym(handle.get(), name.c_str()), nullptr) << name;
    // The library's own code is not reachable from outside (k32::tapi::Instance()).
    EXPECT_EQ(dlsym(handle.get(), "_ZN3k324tapi8InstanceEv"), nullptr);
}

TEST(TapiExports, DynamicSymbolTableHoldsExactlyTheEntryPoints)
{
    // nm lists what the library defines for the dynamic linker; any further
    // name (statically linked settings code, C++ runtime inlines) would be a
    // leak that could clash with the program's own copy.
    const std::string command = "nm -D --defined-only '" + kLibrary + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << "cannot run nm";
    std::string output;
    char chunk[4096];
    while (const size_t n = fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "nm (binutils) is needed to list the library's exports and failed:\n" << output;

    std::set<std::string> exported;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>[@version]"
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name))
            continue;
        exported.insert(name.substr(0, name.find('@')));
    }
    const std::set<std::string> expected(k32::test::kTapiEntryPoints.begin(), k32::test::kTapiEntryPoints.end());
    EXPECT_EQ(exported, expected) << output;
}

TEST(TapiExports, HeaderListsTheEntryPointsInResolutionOrder)
{
#define K32_NAME(Name) #Name,
    const std::vector<std::string> header = {VESKOTAPI_ENTRY_POINTS(K32_NAME)};
#undef K32_NAME
    EXPECT_EQ(header, std::vector<std::string>(k32::test::kTapiEntryPoints.begin(), k32::test::kTapiEntryPoints.end()));
}

} // namespace
