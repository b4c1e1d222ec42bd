/*
 * Computes the format pieces of a transfer image with no state of its own: the CRC written high
 * byte first into the last two bytes, the word-sum parameter checksum, and the checksum mask
 * parsed from hexadecimal settings text.
 */
#include "ImageBuilder.h"

#include "link/Crc16.h"

namespace k32 {

uint16_t ImageCrc16(const uint8_t* data, size_t length)
{
    return LinkCrc16(data, length);
}

void WriteImageCrcTrailer(std::span<uint8_t> image)
{
    if (image.size() < 2)
        return;
    const uint16_t c = ImageCrc16(image.data(), image.size() - 2);
    image[image.size() - 2] = static_cast<uint8_t>(c >> 8);
    image[image.size() - 1] = static_cast<uint8_t>(c & 0xFF);
}

uint16_t ParametersChecksum(std::span<const uint8_t> data, uint16_t mask)
{
    uint32_t sum = 0;
    size_t i = 0;
    // The loop stops once fewer than two bytes remain. For {0x12,0x34,0x56} it sums 0x1234, and
    // the odd byte then adds 0x5600, giving 0x6834.
    for (; i + 1 < data.size(); i += 2)
        sum += uint32_t{data[i]} << 8 | data[i + 1];
    if (i < data.size())
        sum += uint32_t{data[i]} << 8;
    const uint16_t c = static_cast<uint16_t>((sum & 0xFFFF) ^ mask);
    return c == 0xFFFF ? 1 : c;
}

std::optional<uint16_t> ParseParamChecksumMask(const std::string& text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    // The prefix is stripped only when a digit follows it, so a bare "0x" is kept and fails at its
    // 'x'.
    if (e - b > 2 && text[b] == '0' && (text[b + 1] == 'x' || text[b + 1] == 'X'))
        b += 2;
    // Empty text or more than four digits is refused, so the four-bit shifts below never push a
    // digit out of 16 bits. For example, "0x5A3C" yields 0x5A3C.
    if (b == e || e - b > 4)
        return std::nullopt;
    uint16_t v = 0;
    for (size_t i = b; i < e; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = static_cast<uint16_t>(v << 4 | d);
    }
    return v;
}

std::optional<uint16_t> ReadParamChecksumMask(const IniFile& settings)
{
    // A missing key and a present key with a bad value both give nothing.
    if (!settings.ValueExists(kParamChecksumMaskSection, kParamChecksumMaskKey))
        return std::nullopt;
    return ParseParamChecksumMask(settings.ReadString(kParamChecksumMaskSection, kParamChecksumMaskKey, ""));
}

} // namespace k32
