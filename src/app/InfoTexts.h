#pragma once
// The texts of the information pages, worked out from what the controller
// told about itself.
#include <cstdint>
#include <optional>
#include <string>

namespace k32 {

// The type by the boot header's board code; nothing for other codes (the
// page keeps what it showed).
std::optional<std::string> BoardTypeText(uint8_t boardCode);
// Controllers of type 1 name their model by the hardware record's model code.
std::optional<std::string> ModelCodeTypeText(uint16_t modelCode);
std::string RamText(uint32_t size);
std::string SizeClassText(uint8_t sizeClass);
std::string BootDeviceText(uint8_t bootDevice);
// On-board flash, with the on-board log flash added: "1 " "+ 1 " "MB".
std::string OnBoardFlashText(uint32_t displayedOnBoard, uint32_t flash3);
std::string ExternalFlashText(uint32_t size);
// Characters 7-8 and 10-11 (counted from 1) of a 12-character version text.
std::string VersionMajorText(const std::string& version);
std::string VersionMinorText(const std::string& version);

} // namespace k32
