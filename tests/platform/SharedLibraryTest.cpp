#include "PlatformTestSupport.h"
#include "common/BuildPaths.h"
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

// The folder of the test library (built beside the tests as libk32testlib.so).
const std::filesystem::path kLibraryFolder = std::filesystem::path(k32::test::BuildDir()) / K32_TEST_LIBRARY_DIR;

TEST(SharedLibrary, LoadsByFolderAndName_ResolvesAndCalls)
{
    SharedLibrary lib;
    ASSERT_TRUE(lib.Load(kLibraryFolder, "k32testlib")) << lib.Error();
    EXPECT_TRUE(lib.Loaded());
    using Answer = int (*)(int);
    const auto answer = reinterpret_cast<Answer>(lib.Symbol("k32_test_answer"));
    ASSERT_NE(answer, nullptr) << lib.Error();
    EXPECT_EQ(answer(20), 41);

    EXPECT_EQ(lib.Symbol("k32_no_such_export"), nullptr);
    EXPECT_NE(lib.Error().find("k32_no_such_export"), std::string::npos) << lib.Error();
    lib.Unload();
    EXPECT_FALSE(lib.Loaded());
}

TEST(SharedLibrary, MissingLibrary_FailsWithTheReason)
{
    SharedLibrary lib;
    EXPECT_FALSE(lib.Load(kLibraryFolder, "k32nosuchlib"));
    EXPECT_FALSE(lib.Loaded());
    EXPECT_NE(lib.Error().find("libk32nosuchlib.so"), std::string::npos) << lib.Error();
    EXPECT_EQ(lib.Symbol("k32_test_answer"), nullptr);
}

// libz.so is in the system's library folders; asked for in a folder that
// does not hold it (or in no folder), it must not be found there.
TEST(SharedLibrary, NeverSearchesTheSystemFolders)
{
    test::ScratchFolder empty;
    SharedLibrary lib;
    EXPECT_FALSE(lib.Load(empty.Path(), "z"));
    EXPECT_FALSE(lib.Load("", "z"));
    EXPECT_FALSE(lib.Load(kLibraryFolder, "../../../../../../usr/lib/x86_64-linux-gnu/z"));
    EXPECT_FALSE(lib.Loaded());
    EXPECT_FALSE(lib.Error().empty());
}

} // namespace
} // namespace k32
