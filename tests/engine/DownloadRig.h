#pragma once
// The program's core with a headless download window against the simulated
// controller in simulated time: an item of the download list is chosen and
// downloaded into a file that the save dialog is answered with.
#include "engine/EngineRig.h"
#include "platform/LocalClock.h"
#include "common/TempFolder.h"
#include "sim/Memory.h"

#include <filesystem>
#include <string>

namespace k32::test {

// A byte that tells its address, written over the flashes so that a read
// from the wrong place, or shifted, shows.
inline uint8_t FlashByte(uint32_t address)
{
    return static_cast<uint8_t>(address ^ (address >> 8) ^ (address >> 16) ^ 0x5A);
}

// Local time standing still: the dated file names are known beforehand.
class FixedLocalClock final : public LocalClock {
public:
    LocalTime Now() override { return time; }
    LocalTime time = MakeLocalTime(2005, 12, 16, 12, 0, 0);
};

struct DownloadRig : EngineRig {
    explicit DownloadRig(std::string_view board, mtxsim::ControllerConfig config = {})
        : EngineRig(board, config), download(OperationKind::Download)
    {
        download.Batch = &batch;
        download.ReconnectLink = [this] { core.Link.ReconnectLink(); };
        core.AttachDownloadWindow(download);
        // The BOOT, BIOS, BLK and VELTO FACE items too.
        core.Choices.DownloadWord = true;
        core.Download.Local = &local;
    }

    // Every flash of the board filled with FlashByte (once the information
    // query has read the headers it needs).
    void FillFlashes()
    {
        for (const mtxsim::FlashId id : {mtxsim::FlashId::OnBoard, mtxsim::FlashId::Expansion, mtxsim::FlashId::Log})
            if (mtxsim::Flash* f = sim.Memory().FlashOf(id)) {
                Bytes content(f->Size());
                for (uint32_t i = 0; i < f->Size(); ++i)
                    content[i] = FlashByte(f->Base() + i);
                EXPECT_TRUE(f->Write(0, content));
            }
    }

    // Chooses the item; false when its Download button is off.
    bool Choose(const std::string& item) { return core.Download.ChooseItem(item); }
    // Download with the save dialog answered with dir/name; false when none
    // started.
    bool Start(const std::string& name)
    {
        if (download.Visible() && download.Mode() == OperationMode::Ended)
            download.Done_BtnClick();
        messages.files = {(dir / name).string()};
        sim.transcript().Clear();
        return core.Download.StartAreaDownload();
    }
    // Runs until the download window says the download has ended, and the
    // engine is idle again.
    bool Ends(uint32_t maxMs = 3000000)
    {
        return RunUntil([&] { return download.Mode() == OperationMode::Ended && !core.Download.Busy(); }, maxMs) &&
               RunUntil([&] { return core.Engine.TransferState == kIdlePoll && core.Engine.CurrentJob == job::None; }, 1000);
    }
    bool Download(const std::string& item, const std::string& name)
    {
        return Choose(item) && Start(name) && Ends();
    }
    Bytes FileBytes(const std::string& name) const
    {
        const std::string s = ReadWholeFile(dir / name);
        return Bytes(s.begin(), s.end());
    }
    std::string DownloadMemo() const { return MemoText(download.memo); }
    // The lengths of the read requests the controller received.
    std::vector<uint32_t> ReadLengths()
    {
        std::vector<uint32_t> n;
        for (const Bytes& f : Requests())
            if (f.size() >= 10 && (f[1] == 'A' || f[1] == 'B'))
                n.push_back((uint32_t{f[f.size() - 4]} << 8) | f[f.size() - 3]);
        return n;
    }

    TempFolder dir;
    HeadlessOperationWindow download;
    FixedLocalClock local;
};

} // namespace k32::test
