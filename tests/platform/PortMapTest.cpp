/*
 * Checks how ResolveComPort picks a device for COM n: an entry named exactly COMn in the program's
 * ports folder wins, with fromMap set; otherwise it falls back to /dev/ttyS numbered n minus one.
 */
#include "PlatformTestSupport.h"
#include "platform/PortMap.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

TEST(ResolveComPort, TheEntryDecidesWhenPresentElseTtyS)
{
    test::ScratchFolder program;
    const std::filesystem::path ports = program / "ports";
    std::filesystem::create_directory(ports);
    test::WriteWholeFile(program / "device", "");
    std::filesystem::create_symlink(program / "device", ports / "COM1");      // link to an existing file
    // A dangling link still counts as an entry; for links the entry's own path is returned, never
    // its target.
    std::filesystem::create_symlink(program / "unplugged", ports / "COM2");   // dangling link
    test::WriteWholeFile(ports / "COM3", "");                                      // a plain entry
    // These near misses must not match, so COM5, COM6 and COM7 fall back: names are compared
    // exactly, including case and leading zeros.
    test::WriteWholeFile(ports / "com5", "");                                      // wrong case: not COM5
    test::WriteWholeFile(ports / "COM60", "");                                     // not COM6
    test::WriteWholeFile(ports / "COM07", "");                                     // not COM7

    struct Case {
        int com;
        std::filesystem::path device;
        bool fromMap;
    };
    // Worked fallback: COM20 has no entry, so it maps to ttyS19.
    const Case cases[] = {
        {1, ports / "COM1", true},
        {2, ports / "COM2", true},
        {3, ports / "COM3", true},
        {4, "/dev/ttyS3", false},
        {5, "/dev/ttyS4", false},
        {6, "/dev/ttyS5", false},
        {7, "/dev/ttyS6", false},
        {20, "/dev/ttyS19", false},
    };
    for (const Case& c : cases) {
        const PortPath p = ResolveComPort(program.Path(), c.com);
        EXPECT_EQ(p.device, c.device) << "COM" << c.com;
        EXPECT_EQ(p.fromMap, c.fromMap) << "COM" << c.com;
    }
}

TEST(ResolveComPort, NoPortsFolder_EveryPortIsTtyS)
{
    // With no ports folder at all, every port still resolves by the fallback.
    test::ScratchFolder program;
    EXPECT_EQ(ResolveComPort(program.Path(), 1).device, "/dev/ttyS0");
    EXPECT_EQ(ResolveComPort(program.Path(), 20).device, "/dev/ttyS19");
    EXPECT_FALSE(ResolveComPort(program.Path(), 1).fromMap);
}

} // namespace
} // namespace k32
