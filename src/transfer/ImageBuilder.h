#pragma once
// The pieces of a transfer image that are part of its format: the CRC
// trailer, the parameter checksum of the T-memory layout, and where the mask
// of that checksum comes from.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace k32 {

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF, no final XOR): the link's
// CRC. An image stores it high byte first, the reverse of a link frame.
uint16_t ImageCrc16(const uint8_t* data, size_t length);

// Writes ImageCrc16 of all bytes but the last two into the last two, high
// byte first. An image shorter than two bytes is left as it is.
void WriteImageCrcTrailer(std::span<uint8_t> image);

// The checksum of parameter data in the T-memory layout: the data as
// big-endian 16-bit words summed modulo 0x10000, exclusive-or the format's
// mask; 0xFFFF becomes 1. Data of odd length end in a word whose high byte
// is the last byte and whose low byte is 0.
uint16_t ParametersChecksum(std::span<const uint8_t> data, uint16_t mask);

// T-memory parameter image: 16384 bytes, the checksum at 16300 (high byte)
// and 16301, the data of a "DEV"/"DE2" file at 12188, of a "DE4" file at 2588.
constexpr uint32_t kTMemoryChecksumOffset = 16300;
constexpr uint32_t kTMemoryDevOffset = 12188;
constexpr uint32_t kTMemoryDe4Offset = 2588;

// The mask is a value of the controller's parameter-memory format that the
// program cannot know by itself: it is read from the settings file, section
// COMMUNICATION, key PARAM_CHECKSUM_MASK, written in hexadecimal ("5A3C",
// "0x5A3C"). Nothing when the key is missing or its value is no 16-bit
// hexadecimal number; parameter uploads in the T-memory layout are then
// refused.
inline constexpr const char* kParamChecksumMaskSection = "COMMUNICATION";
inline constexpr const char* kParamChecksumMaskKey = "PARAM_CHECKSUM_MASK";
std::optional<uint16_t> ParseParamChecksumMask(const std::string& text);
std::optional<uint16_t> ReadParamChecksumMask(const IniFile& settings);

} // namespace k32
