// Fuzz target: the NAND link's reply parser and the NAND session's reply
// readers together. The first byte chooses what the session is doing (a list
// being read, a download of a file whose listed size the next two bytes
// give, an upload, the poll); the rest is the byte stream from the
// controller. Every good reply the parser completes is handed to the
// session, which answers with its next request (written nowhere: the link
// has no port). Whatever the stream, the session stays in one of its
// states, the list never holds a file twice nor out of order, a download
// never writes past its buffer and its percentage never passes 100.
#include "ScratchFolder.h"
#include "nand/NandFrame.h"
#include "nand/NandSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace k32;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class QuietHost final : public NandHost {
public:
    explicit QuietHost(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void SetEnabled(NandControl, bool) override {}
    void ClearSelection(NandControl) override {}
    void ClearNandRows() override { rows = 0; }
    void AddNandRow(const std::string&) override { ++rows; }
    int SelectedNandRow() const override { return 0; }
    std::string SelectedPcFile() const override { return {}; }
    std::filesystem::path PcFolder() const override { return folder_; }
    void ShowHomeFolder() override {}
    void SetFreeLabel(const std::string&) override {}
    void PcFileWritten(const std::filesystem::path&) override {}
    void ShowLinkState(const std::string&) override {}
    void StepCommBar() override {}
    void SetMainWindowEnabled(bool) override {}
    void ShowUploadButton(bool) override {}
    void StopMainLink() override {}
    void StartMainLink() override {}
    void ShowApplicationTab() override {}
    bool NandTabCurrent() const override { return true; }
    void ProgressChanged(const NandProgress&) override {}
    void SetPollTimer(bool) override {}
    void After(uint32_t, std::function<void()>) override {}
    // The work at once; what follows it once the reply has been handled.
    void RunAside(std::function<void()> work, std::function<void()> done) override
    {
        work();
        done_.push_back(std::move(done));
    }
    void RunDone()
    {
        std::vector<std::function<void()>> done;
        done.swap(done_);
        for (auto& f : done)
            f();
    }
    std::unique_ptr<SerialPort> OpenNandPort(int, PortOpenFailure&) override { return nullptr; }
    std::optional<std::string> ExtractGrp(const std::string&) override { return std::nullopt; }
    void DeleteExtractedGrp() override {}
    size_t rows = 0;

private:
    std::filesystem::path folder_;
    std::vector<std::function<void()>> done_;
};

class QuietMessages final : public MessageService {
public:
    void Box(const std::string&, const std::string&) override {}
    Answer Question(const std::string&, const std::string&) override { return Answer::Yes; }
    void Numbered(int, const std::string&, const std::string&) override {}
    void Exception(const std::string&) override {}
};

const std::filesystem::path& Folder()
{
    static const k32::fuzz::ScratchFolder folder("nand-fuzz");
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    SimulatedTickClock clock;
    NandLink link(clock);
    QuietHost host(Folder());
    QuietMessages messages;
    NandSession session(link, host, messages, clock);
    session.NandSessionState = kNandIdle;

    const int scenario = data[0] % 4;
    const uint32_t listed = (uint32_t{data[1]} << 8 | data[2]) * 3;
    if (scenario == 0) {
        session.NandRefreshList();
    } else if (scenario == 1) {
        // A list of one file, then its download.
        NandReply list;
        list.rawCommand = nandcmd::ListFiles;
        list.payload = {0, 0, 7};
        session.NandRefreshList();
        session.NandDispatch(list);
        NandReply info;
        info.rawCommand = nandcmd::FileInfo;
        info.payload.assign(1 + kNandHeaderSize, 0xFF);
        info.payload[1 + kNandHeaderNumber] = 0;
        info.payload[1 + kNandHeaderNumber + 1] = 7;
        for (int i = 0; i < 4; ++i)
            info.payload[1 + kNandHeaderSize32 + static_cast<size_t>(i)] =
                static_cast<uint8_t>(listed >> (24 - 8 * i));
        info.payload[1 + kNandHeaderName] = 'f';
        info.payload[1 + kNandHeaderName + 1] = 0;
        session.NandDispatch(info);
        Check(session.Rows().size() == 1 && session.Rows()[0].size == listed);
        session.StartDownload(0, (Folder() / "download").string());
    } else if (scenario == 2) {
        session.NandCreateFile();
    } else {
        session.NandPoll();
    }

    NandParser parser(0);
    for (size_t i = 3; i < size; ++i) {
        if (!parser.ParseByte(data[i]))
            continue;
        const NandReply reply = parser.Reply();
        Check(reply.payload.size() <= kNandMaxReplyPayload);
        session.NandDispatch(reply);
        host.RunDone();
        const uint8_t s = session.NandSessionState;
        Check(s == kNandIdle || s == kNandUploading || s == kNandDownloading || s == kNandLastSent);
        Check(session.Percent <= 100);
        // Rows come one a file-information reply, in the list's order.
        const auto& rows = session.Rows();
        Check(rows.size() == host.rows);
        for (size_t r = 1; r < rows.size(); ++r)
            Check(rows[r - 1].number < rows[r].number);
        Check(rows.size() <= session.NandFileNumbers.size());
    }
    return 0;
}
