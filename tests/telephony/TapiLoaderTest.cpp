// The program binds the telephony library from its own folder, all 21 entry
// points or none.
#include "common/BuildPaths.h"
#include "app/myTapi.h"
#include "telephony/EntryPointNames.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

// Unloading both before and after each test means no binding from an earlier test carries over and
// none is left behind.
class TapiLoader : public ::testing::Test {
protected:
    void SetUp() override { myTapi::UnloadTelephonyLibrary(); }
    void TearDown() override { myTapi::UnloadTelephonyLibrary(); }

    // Every entry point pointer is null: nothing points into an unloaded library.
    static void ExpectNoEntryPoints()
    {
// Expands to one check per name in VESKOTAPI_ENTRY_POINTS, pasting Tapi_ before each name to reach
// the program's pointer and printing the name on failure.
#define K32_EXPECT_NULL(Name) EXPECT_EQ(reinterpret_cast<void*>(myTapi::Tapi_##Name), nullptr) << #Name;
        VESKOTAPI_ENTRY_POINTS(K32_EXPECT_NULL)
#undef K32_EXPECT_NULL
    }
};

TEST_F(TapiLoader, BindsTheBuiltLibraryAndClearsTheStatusLines)
{
    // A non-empty memo callback is set before the first load, so the test can see that a
    // successful first load empties it.
    myTapi::TelephonyStatusMemo = [](const std::string&) {};
    ASSERT_EQ(myTapi::LoadTelephonyLibrary(k32::test::BuildBinDir()), 1);
    EXPECT_TRUE(myTapi::TelephonyLibraryLoaded());
    EXPECT_FALSE(myTapi::TelephonyStatusMemo);
#define K32_EXPECT_BOUND(Name) EXPECT_NE(reinterpret_cast<void*>(myTapi::Tapi_##Name), nullptr) << #Name;
    VESKOTAPI_ENTRY_POINTS(K32_EXPECT_BOUND)
#undef K32_EXPECT_BOUND
}

TEST_F(TapiLoader, SecondLoadAnswersAtOnceWithoutClearingTheStatusLines)
{
    ASSERT_EQ(myTapi::LoadTelephonyLibrary(k32::test::BuildBinDir()), 1);
    // The memo is set only after the first load; that it is still set after the second shows the
    // second load answered 1 without redoing the first load's work.
    myTapi::TelephonyStatusMemo = [](const std::string&) {};
    EXPECT_EQ(myTapi::LoadTelephonyLibrary(k32::test::BuildBinDir()), 1);
    EXPECT_TRUE(myTapi::TelephonyStatusMemo);
}

TEST_F(TapiLoader, UnloadClearsTheEntryPoints)
{
    ASSERT_EQ(myTapi::LoadTelephonyLibrary(k32::test::BuildBinDir()), 1);
    myTapi::UnloadTelephonyLibrary();
    EXPECT_FALSE(myTapi::TelephonyLibraryLoaded());
    ExpectNoEntryPoints();
}

TEST_F(TapiLoader, MissingOrBrokenLibraryIsNotBound)
{
    k32::test::TempFolder empty;
    EXPECT_EQ(myTapi::LoadTelephonyLibrary(empty.Path()), 0) << "no library in the folder";

    k32::test::TempFolder broken;
    // A file with the library's name but text content, so loading fails on its format rather than
    // on finding nothing.
    std::ofstream(broken.Path() / "libVeskoTapi.so") << "not a shared library";
    EXPECT_EQ(myTapi::LoadTelephonyLibrary(broken.Path()), 0) << "a file that is no library";

    EXPECT_FALSE(myTapi::TelephonyLibraryLoaded());
    ExpectNoEntryPoints();
}

class TapiLoaderMissingEntryPoint : public TapiLoader, public ::testing::WithParamInterface<std::string> {};

TEST_P(TapiLoaderMissingEntryPoint, LibraryIsRefusedAndUnloaded)
{
    // Each parameter's folder holds a copy of the library built without the entry point of that
    // name.
    const std::filesystem::path folder = std::filesystem::path(k32::test::BuildDir()) / K32_TAPI_WITHOUT_DIR / GetParam();
    const std::string file = (folder / "libVeskoTapi.so").string();
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    EXPECT_EQ(myTapi::LoadTelephonyLibrary(folder), 0);
    EXPECT_FALSE(myTapi::TelephonyLibraryLoaded());
    ExpectNoEntryPoints();
    // RTLD_NOLOAD finds the library only while it is still in the process.
    void* still = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the refused library stayed loaded";
    // The handle RTLD_NOLOAD returned holds a reference of its own, so it is closed to keep the
    // test from holding the library loaded.
    if (still)
        dlclose(still);

    // A refusal leaves the loader able to bind the real library afterwards.
    EXPECT_EQ(myTapi::LoadTelephonyLibrary(k32::test::BuildBinDir()), 1);
}

// One case per entry point name, each named after that entry point.
INSTANTIATE_TEST_SUITE_P(EachEntryPoint, TapiLoaderMissingEntryPoint,
                         ::testing::ValuesIn(k32::test::kTapiEntryPoints),
                         [](const auto& info) { return info.param; });

} // namespace
