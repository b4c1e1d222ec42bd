// Fuzz target: the remote link's reply reader and its reader of the system
// information, fed whatever arrives on the call's line. The first byte is
// the controller's ident; then chunks follow, each a byte of ticks to wait
// (low three bits), a length byte and that many bytes, which arrive on the
// line before the next tick. Whatever comes, a reply taken holds at most
// 1499 bytes with nothing stale after it, a reply taken once CRC checking is
// on carries a good CRC, and compression is offered only with sizes an '8'
// frame can address. The system information reader also reads the input
// itself as one reply.
#include "link/Crc16.h"
#include "RemoteFuzzLine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

using namespace k32;
using namespace k32::fuzz;

void CheckCompression(const RemoteControllerValues& v)
{
    if (v.RemoteCompressionUsable)
        Check(v.RemoteMaxCompressedBlock != 0 && v.RemoteMaxCompressedBlock <= 0x10000 &&
              v.RemoteCompressionBlockSize != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    {
        // The input as one reply of the system information.
        ControllerInfo info;
        DownloadChoices choices;
        RemoteControllerValues values;
        const RemoteInfoRead read = ReadRemoteSystemInformation(std::span(data, size), static_cast<uint32_t>(size),
                                                                info, choices, values);
        Check(!read.textsRead || size >= 106);
        CheckCompression(values);
    }

    Call call;
    RemoteLink& link = call.link;
    const Host& host = call.host;
    const ControllerInfo& info = call.info;
    call.Connect(data[0] % 10);

    auto tick = [&] {
        const bool crcOn = link.Fields().RemoteCrcCheck == 1;
        const int offers = host.uploadOffers;
        call.Tick();
        Check(link.Fields().ReplyLength <= RemoteLink::kMaxReplyBytes);
        Check(std::all_of(link.Fields().FrameBuffer.begin() + link.Fields().ReplyLength, link.Fields().FrameBuffer.end(),
                          [](uint8_t b) { return b == 0; }));
        Check(link.Fields().RemoteLinkState >= kRemoteTakeLine && link.Fields().RemoteLinkState <= kRemoteSystemInfo);
        if (host.uploadOffers != offers && crcOn) {
            const uint32_t n = link.Fields().ReplyLength;
            Check(n >= 5);
            const uint16_t crc = LinkCrc16(link.Fields().FrameBuffer.data(), n - 2);
            Check(link.Fields().FrameBuffer[n - 2] == (crc & 0xFF) && link.Fields().FrameBuffer[n - 1] == (crc >> 8));
        }
        CheckCompression(link.Fields().Values);
        Check(info.WriteBlockSize == 1024 || info.WriteBlockSize == 500);
    };

    FeedChunks(data, size, 1, call.line, tick);
    for (int i = 0; i < 4; ++i)
        tick();
    return 0;
}
