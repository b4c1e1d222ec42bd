// The program binds the graphic-resource library from its own folder, all
// five entry points or none, and runs the library's call sequence for one
// archive.
#include "common/BinDir.h"
#include "common/BuildPaths.h"
#include "common/CaseName.h"
#include "transfer/FileTableFixtures.h"
#include "transfer/ResourceDll.h"

#include <gtest/gtest.h>

#include <fstream>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

void ExpectUnbound(const ResourceDll& dll)
{
    EXPECT_FALSE(dll.ResourceDllBound());
// Each entry point's pointer is compared as void*, and its stringized name goes into the failure
// message, so a failure names the one pointer left set.
#define K32_EXPECT_NULL(Name) EXPECT_EQ(reinterpret_cast<void*>(dll.Name), nullptr) << #Name;
    RESPAK_ENTRY_POINTS(K32_EXPECT_NULL)
#undef K32_EXPECT_NULL
}

TEST(ResourceDll, BindsTheBuiltLibrary)
{
    ResourceDll dll;
    // Binding takes the folder only; the library's file name is not given here.
    dll.BindResourceDll(BinDir());
    ASSERT_TRUE(dll.ResourceDllBound());
#define K32_EXPECT_BOUND(Name) EXPECT_NE(reinterpret_cast<void*>(dll.Name), nullptr) << #Name;
    RESPAK_ENTRY_POINTS(K32_EXPECT_BOUND)
#undef K32_EXPECT_BOUND
    EXPECT_EQ(dll.Respak_isValid(), 1);
}

TEST(ResourceDll, MissingOrBrokenLibrary_IsNotBound)
{
    TempFolder empty;
    ResourceDll dll;
    // The same object is bound twice: first to a folder with no library, then to one whose
    // libRespak.so holds plain text, and neither bind may leave a pointer set.
    dll.BindResourceDll(empty.Path());
    ExpectUnbound(dll);

    TempFolder broken;
    std::ofstream(broken.Path() / "libRespak.so") << "not a shared library";
    dll.BindResourceDll(broken.Path());
    ExpectUnbound(dll);
}

class ResourceDllMissingEntryPoint : public ::testing::TestWithParam<std::string> {};

TEST_P(ResourceDllMissingEntryPoint, LibraryIsRefusedAndUnloaded_EvenAfterABoundOne)
{
    // Each parameter names the one entry point missing from that folder's copy of the library.
    const fs::path folder = fs::path(k32::test::BuildDir()) / K32_RESPAK_WITHOUT_DIR / GetParam();
    ASSERT_TRUE(fs::exists(folder / "libRespak.so")) << folder;
    ResourceDll dll;
    // A complete library is bound first, so the failed bind must also clear pointers it did not
    // set itself.
    dll.BindResourceDll(BinDir());
    ASSERT_TRUE(dll.ResourceDllBound());
    // Binding again starts from nothing.
    dll.BindResourceDll(folder);
    ExpectUnbound(dll);
}

// CaseName turns each entry-point name into the test case's name.
INSTANTIATE_TEST_SUITE_P(EachEntryPoint, ResourceDllMissingEntryPoint,
                         ::testing::Values("Respak_SetGRTFileName", "Respak_Error", "Respak_isValid",
                                           "Respak_ExtractGRP", "Respak_DeleteGRP"),
                         [](const auto& info) { return CaseName(info.param); });

TEST(ResourceDll, ExtractGrp_StopsAtTheStepThatFailed_WithTheLibrarysError)
{
    TempFolder tmp;
    ResourceDll dll;
    dll.BindResourceDll(BinDir());
    ASSERT_TRUE(dll.ResourceDllBound());
    const fs::path out = tmp / "out";
    fs::create_directories(out);
    ASSERT_TRUE(PythonZips({{tmp / "Panel.GRT", {{"panel.GRP", "graphics"}}}, {tmp / "Empty.GRT", {{"x", "x"}}}}));

    using Step = ResourceDll::ExtractStep;
    // The member is named panel.GRP and the file is written as Panel.grp, in the out folder and
    // not beside the archive.
    EXPECT_EQ(dll.ExtractGrp((tmp / "Panel.GRT").string(), out), Step::Extracted);
    EXPECT_EQ(dll.LastRespakError, 0);
    EXPECT_EQ(ReadWholeFile(out / "Panel.grp"), "graphics");
    EXPECT_FALSE(fs::exists(tmp / "Panel.grp"));

    // A bare name with no folder part is refused at the naming step, with error 1.
    EXPECT_EQ(dll.ExtractGrp("Panel.GRT", out), Step::SetGRTFileName);
    EXPECT_EQ(dll.LastRespakError, 1);

    // Empty.GRT holds only "x" and no Empty.grp, so naming succeeds, extraction fails, and the
    // error is 2.
    EXPECT_EQ(dll.ExtractGrp((tmp / "Empty.GRT").string(), out), Step::ExtractGRP);
    EXPECT_EQ(dll.LastRespakError, 2);
}

// The NAND tab's pair: the .grp comes out into the program's own folder and
// goes from there; a user's <base>.grp beside the archive is never touched.
TEST(ResourceDll, EstraiAndCancellaGrp_WorkInTheirOwnFolderOnly)
{
    TempFolder tmp;
    const fs::path user = tmp / "user";
    fs::create_directories(user);
    ASSERT_TRUE(PythonZips({{user / "Panel.GRT", {{"PANEL.grp", "graphics"}}}, {user / "Empty.GRT", {{"x", "x"}}}}));
    // The user's own Panel.grp lies beside the archive; the listing taken next is compared at the
    // end to show it is untouched.
    WriteBytes(user / "Panel.grp", B("the user's own"));
    const auto before = Listing(user);

    ResourceDll dll;
    // Only the parent of GrpFolder is created. Estrai_grp makes the folder itself, and
    // Cancella_grp removes it again.
    dll.GrpFolder = tmp / "work" / "nand-grp";
    fs::create_directories(tmp / "work");
    // Before any binding, Estrai_grp returns false.
    EXPECT_FALSE(dll.Estrai_grp((user / "Panel.GRT").string())) << "not bound";
    dll.BindResourceDll(BinDir());
    ASSERT_TRUE(dll.ResourceDllBound());

    ASSERT_TRUE(dll.Estrai_grp((user / "Panel.GRT").string()));
    EXPECT_EQ(dll.ExtractedGrp, (dll.GrpFolder / "Panel.grp").string());
    EXPECT_EQ(ReadWholeFile(dll.ExtractedGrp), "graphics");
    dll.Cancella_grp();
    EXPECT_TRUE(dll.ExtractedGrp.empty());
    EXPECT_FALSE(fs::exists(dll.GrpFolder));
    EXPECT_EQ(dll.LastRespakError, 0);

    // A failed extraction leaves ExtractedGrp empty. The Cancella_grp that follows then has
    // nothing of its own to remove.
    EXPECT_FALSE(dll.Estrai_grp((user / "Empty.GRT").string()));
    EXPECT_EQ(dll.LastRespakError, 2);
    EXPECT_TRUE(dll.ExtractedGrp.empty());
    dll.Cancella_grp();

    EXPECT_EQ(Listing(user), before);

    // Without a folder of its own nothing is extracted (not beside the program's start folder either).
    dll.GrpFolder.clear();
    // With GrpFolder empty, Estrai_grp returns false even for the good archive.
    EXPECT_FALSE(dll.Estrai_grp((user / "Panel.GRT").string()));
}

} // namespace
} // namespace k32::test
