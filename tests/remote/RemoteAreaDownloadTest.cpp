// Memory downloads over a modem call through the download's own entry: the
// Download tab's item chosen, the file named in the save dialog, job 3
// handed to the remote link, the file compared with the controller's memory.
#include "RemoteTransferRig.h"
#include "app/MainCore.h"
#include "common/MemoLines.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "platform/MessageService.h"
#include "sim/Memory.h"

#include <filesystem>

namespace k32::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The program's core beside the remote link, wired as the main window wires
// them: the link runs the download's steps and the download hands it job 3
// while a call is up. The serial link is never started.
struct RemoteDownloadRig : RemoteTransferRig {
    explicit RemoteDownloadRig(const char* board)
        : RemoteTransferRig(ModemController(board)),
          ports(controller, clock),
          core(clock, ports, messages, view, view, display, batch)
    {
        link.SetReadJobs(&core.Reads);
        core.Download.Remote = &link;
        core.AttachDownloadWindow(window);
        FillFlashes();
        CallUntilOnLine();
        // One ControllerInfo in the program: the call's system information.
        core.Info = info;
    }
    // Every flash holds bytes that tell their address, so that a read from
    // the wrong place, or shifted, shows.
    void FillFlashes()
    {
        for (const mtxsim::FlashId id : {mtxsim::FlashId::OnBoard, mtxsim::FlashId::Expansion, mtxsim::FlashId::Log})
            if (mtxsim::Flash* f = controller.Memory().FlashOf(id)) {
                Bytes content(f->Size());
                for (uint32_t i = 0; i < f->Size(); ++i) {
                    const uint32_t a = f->Base() + i;
                    content[i] = static_cast<uint8_t>(a ^ (a >> 8) ^ (a >> 16) ^ 0x5A);
                }
                EXPECT_TRUE(f->Write(0, content));
            }
    }
    bool Start(const std::string& item, const std::string& name)
    {
        if (window.Visible() && window.Mode() == OperationMode::Ended)
            window.Done_BtnClick();
        messages.files = {(dir / name).string()};
        return core.Download.ChooseItem(item) && core.Download.StartAreaDownload();
    }
    bool Ends()
    {
        return RunUntil([&] { return window.Mode() == OperationMode::Ended && !core.Download.Busy(); }, 3600000) &&
               RunUntil([&] { return link.CanTakeJob(); });
    }
    Bytes FileBytes(const std::string& name) const
    {
        const std::string s = ReadWholeFile(dir / name);
        return Bytes(s.begin(), s.end());
    }
    // The parameters' item of the list the call offers.
    std::string ParameterItem()
    {
        for (const std::string& item : choices.Texts())
            if (core.Download.ChooseItem(item) && core.Download.Choice().DwlHeaderPending)
                return item;
        ADD_FAILURE() << "the call offers no parameter item";
        return {};
    }
    std::string Memo() const { return MemoText(window.memo); }

    mtxsim::InProcessPortProvider ports;
    RecordingMessageService messages;
    MainCore core;
    HeadlessOperationWindow window{OperationKind::Download};
    TempFolder dir;
};

// The header a parameter image starts with: nine zeros, its kind, 0xFF up
// to 16 bytes ("DEV") or 18 ("DE4").
Bytes ParameterHeader(bool tMemoryBoard)
{
    Bytes h(9, 0);
    for (const char c : std::string(tMemoryBoard ? "DE4" : "DEV"))
        h.push_back(static_cast<uint8_t>(c));
    h.resize(tMemoryBoard ? 18 : 16, 0xFF);
    return h;
}

// Every item of the download list the call offers that reads memory comes
// whole into its file, the parameters' with their header, and the link
// polls again after each.
TEST(RemoteAreaDownload, EveryItemTheCallOffersComesFromTheControllersMemory)
{
    for (const char* board : {"ft-gen2", "nand", "zentrel"}) {
        SCOPED_TRACE(board);
        RemoteDownloadRig rig(board);
        const bool tMemoryBoard = rig.info.BoardCode == '2' || rig.info.BoardCode == '3';
        int downloaded = 0;
        bool parameters = false;
        for (const std::string& item : rig.choices.Texts()) {
            SCOPED_TRACE(item);
            if (!rig.core.Download.ChooseItem(item) || rig.core.Download.Choice().DownloadLog)
                continue;
            const DownloadAreaChoice choice = rig.core.Download.Choice();
            const std::string name = "item" + std::to_string(downloaded) + ".dwl";
            ASSERT_TRUE(rig.Start(item, name)) << rig.Memo();
            ASSERT_TRUE(rig.Ends()) << rig.Memo();
            EXPECT_EQ(rig.window.memo.back(), " >>> END <<< ") << rig.Memo();
            // Over a call the window's row is the modem link's, whatever the area.
            ASSERT_FALSE(rig.window.rows.empty());
            EXPECT_EQ(rig.window.rows.back().path, (rig.dir / name).string());
            EXPECT_EQ(rig.window.rows.back().type, "DEV");
            EXPECT_EQ(rig.window.rows.back().size, "4KB");
            Bytes expected = choice.DwlHeaderPending ? ParameterHeader(tMemoryBoard) : Bytes{};
            const Bytes memory = rig.controller.Memory().Read(choice.Start, choice.Length);
            expected.insert(expected.end(), memory.begin(), memory.end());
            EXPECT_EQ(rig.FileBytes(name), expected);
            EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
            parameters = parameters || choice.DwlHeaderPending;
            ++downloaded;
        }
        EXPECT_GT(downloaded, 0) << "the call offers no memory item";
        EXPECT_TRUE(parameters) << "the call offers no parameter item";
    }
}

// Cancel in the download window stops the read at once: no more reads go
// out, nothing stands under the file's name (an earlier file of that name
// stays as it was), and the next download runs.
TEST(RemoteAreaDownload, CancelStopsTheReadAndLeavesNothingUnderItsName)
{
    struct Case {
        const char* what;
        const char* before;  // the file's content before, or none
    };
    for (const Case& c : {Case{"a new file", nullptr}, Case{"over an earlier file", "what was there"}}) {
        SCOPED_TRACE(c.what);
        RemoteDownloadRig rig("ft-gen2");
        if (c.before)
            WriteWholeFile(rig.dir / "params.dwl", c.before);
        const std::string item = rig.ParameterItem();
        ASSERT_TRUE(rig.Start(item, "params.dwl"));
        ASSERT_TRUE(rig.RunUntil([&] { return rig.window.Bar() >= 2; })) << rig.Memo();
        rig.window.Done_BtnClick();
        EXPECT_FALSE(rig.core.Download.Busy());
        const size_t sent = rig.Commands().size();
        rig.RunFor(10000);
        EXPECT_EQ(rig.Commands().substr(sent).find('A'), std::string::npos) << rig.Commands().substr(sent);
        EXPECT_EQ(rig.link.Fields().RemoteLinkState, kRemoteOnLine);
        if (c.before)
            EXPECT_EQ(ReadWholeFile(rig.dir / "params.dwl"), c.before);
        else
            EXPECT_FALSE(std::filesystem::exists(rig.dir / "params.dwl"));
        // Nothing left beside it either.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(rig.dir.Path()))
            ++files;
        EXPECT_EQ(files, c.before ? 1u : 0u);

        ASSERT_TRUE(rig.Start(item, "again.dwl"));
        ASSERT_TRUE(rig.Ends()) << rig.Memo();
        EXPECT_EQ(rig.window.memo.back(), " >>> END <<< ") << rig.Memo();
    }
}

} // namespace
} // namespace k32::test
