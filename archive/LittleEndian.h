// The little-endian numbers of ZIP records.
#pragma once
#include <cstdint>

inline unsigned ReadLE16(const unsigned char* p)
{
    // Byte p[0] is the low byte, so the bytes 0x34 0x12 give 0x1234.
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

inline std::uint32_t ReadLE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t ReadLE64(const unsigned char* p)
{
    // The first four bytes form the low half and the next four the high half, so p must hold eight
    // readable bytes.
    return static_cast<std::uint64_t>(ReadLE32(p)) | static_cast<std::uint64_t>(ReadLE32(p + 4)) << 32;
}
