// The built libVeskoTapi.so exports its 21 entry points and nothing else, and
// the header lists them in the order the program resolves them.
#include "common/BuildPaths.h"
#include "common/DynamicSymbols.h"
#include "telephony/EntryPointNames.h"
#include "telephony/VeskoTapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kLibrary = std::string(k32::test::BuildBinDir()) + "/libVeskoTapi.so";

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
    // Any name beyond the entry points (statically linked settings code, C++
    // runtime inlines) would be a leak that could clash with the program's
    // own copy.
    const auto exported = k32::test::DynamicSymbols(kLibrary);
    ASSERT_TRUE(exported);
    const std::set<std::string> expected(k32::test::kTapiEntryPoints.begin(), k32::test::kTapiEntryPoints.end());
    EXPECT_EQ(*exported, expected);
}

TEST(TapiExports, HeaderListsTheEntryPointsInResolutionOrder)
{
#define K32_NAME(Name) #Name,
    const std::vector<std::string> header = {VESKOTAPI_ENTRY_POINTS(K32_NAME)};
#undef K32_NAME
    EXPECT_EQ(header, std::vector<std::string>(k32::test::kTapiEntryPoints.begin(), k32::test::kTapiEntryPoints.end()));
}

} // namespace
