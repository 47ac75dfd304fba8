// Local headers read straight from the archive file.
#include "archive/LocalHeaders.h"

#include <algorithm>

#include "archive/Archive.h"
#include "archive/LittleEndian.h"
#include "core/Utf8Path.h"

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t k32Max = 0xFFFFFFFF;
constexpr unsigned kFlagDataDescriptor = 0x08;

} // namespace

// Reads exactly size bytes at offset. It succeeds only when the whole range lies inside the file
// as measured by Open and every byte arrives.
bool CLocalHeaders::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    // The test is written as size > m_size - offset rather than offset + size > m_size, so a huge
    // size cannot wrap around and pass.
    if (offset > m_size || size > m_size - offset)
        return false;
    // Clears the eof or fail state that an earlier short read may have left. Without this, seekg
    // and read would do nothing.
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(offset));
    m_file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(m_file.gcount()) == size;
}

bool CLocalHeaders::Open(const std::string& path)
{
    m_file.open(PathFromUtf8(path), std::ios::binary);
    if (!m_file)
        return false;
    m_file.seekg(0, std::ios::end);
    const std::streamoff end = m_file.tellg();
    // 22 bytes is the fixed part of the end record, so no smaller file can hold one.
    if (end < 22)
        return false;
    m_size = static_cast<std::uint64_t>(end);

    // The end record is in the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
    const std::uint64_t tail = std::min<std::uint64_t>(m_size, 0xFFFF + 22);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(tail));
    if (!ReadAt(m_size - tail, buffer.data(), buffer.size()))
        return false;
    // The scan runs backwards from the last position where a whole 22-byte record still fits. at
    // starts one past that position because the loop decrements before it tests. Example: a
    // 100-byte tail starts at 79, and 78 is the first index tested.
    std::size_t at = buffer.size() - 22 + 1;
    while (at-- > 0)
        if (ReadLE32(&buffer[at]) == kEndSignature)
            break;
    // When no signature matches, at-- wraps past zero to the size_t maximum, and that value marks
    // the failed search.
    if (at == static_cast<std::size_t>(-1))
        return false;
    const std::uint64_t endPos = m_size - tail + at;
    // Offsets 12 and 16 of the end record hold the central directory's size and offset.
    std::uint64_t centralSize = ReadLE32(&buffer[at + 12]);
    std::uint64_t centralOffset = ReadLE32(&buffer[at + 16]);
    std::uint64_t centralEnd = endPos;

    unsigned char locator[20];
    // A Zip64 locator, when present, fills the 20 bytes just before the end record, and its offset
    // 8 gives the Zip64 end record's position.
    if (endPos >= 20 && ReadAt(endPos - 20, locator, sizeof locator) && ReadLE32(locator) == kZip64LocatorSignature) {
        const std::uint64_t zip64End = ReadLE64(locator + 8);
        unsigned char record[56];
        if (ReadAt(zip64End, record, sizeof record) && ReadLE32(record) == kZip64EndSignature) {
            centralSize = ReadLE64(record + 40);
            centralOffset = ReadLE64(record + 48);
            // With Zip64 the central directory ends where the Zip64 end record begins, not where
            // the end record begins.
            centralEnd = zip64End;
        }
    }
    if (centralOffset + centralSize > centralEnd)
        return false;
    // This is the count of bytes in front of the archive. The directory really ends at centralEnd,
    // but the records place its end at centralOffset + centralSize. Example: offset 1000 and size
    // 200 with the end record at 1700 give 500, and every stored offset is shifted by that.
    m_byteBefore = centralEnd - (centralOffset + centralSize);
    return true;
}

int CLocalHeaders::ReadExtraField(std::uint64_t centralOffset, std::vector<unsigned char>& field)
{
    unsigned char central[46];
    if (!ReadAt(m_byteBefore + centralOffset, central, sizeof central))
        return ARCHIVE_READ_FAILED;
    if (ReadLE32(central) != kCentralSignature)
        return ARCHIVE_BAD_HEADER;
    // The 46-byte central entry holds the method at 10, CRC at 16, compressed size at 20, size at
    // 24, name length at 28, extra length at 30 and the local header offset at 42.
    const unsigned method = ReadLE16(central + 10);
    const std::uint32_t crc = ReadLE32(central + 16);
    std::uint64_t packed = ReadLE32(central + 20);
    std::uint64_t size = ReadLE32(central + 24);
    const unsigned nameLength = ReadLE16(central + 28);
    const unsigned centralExtraLength = ReadLE16(central + 30);
    std::uint64_t localOffset = ReadLE32(central + 42);

    // Values too large for their 32-bit fields stand in the central entry's Zip64 block, in this order.
    if (size == k32Max || packed == k32Max || localOffset == k32Max) {
        std::vector<unsigned char> extra(centralExtraLength);
        if (!ReadAt(m_byteBefore + centralOffset + 46 + nameLength, extra.data(), extra.size()))
            return ARCHIVE_READ_FAILED;
        // Walks the id/length blocks of the central extra field. A block whose length runs past
        // the field is clipped to blockEnd.
        for (std::size_t pos = 0; pos + 4 <= extra.size();) {
            const unsigned id = ReadLE16(&extra[pos]);
            const std::size_t length = ReadLE16(&extra[pos + 2]);
            if (id == 0x0001) {
                std::size_t v = pos + 4;
                const std::size_t blockEnd = std::min(extra.size(), v + length);
                // Only the fields saturated at 0xFFFFFFFF take a 64-bit value, in the order size,
                // compressed size, offset. Example: when only the offset is saturated, it takes
                // the block's first eight bytes.
                for (std::uint64_t* value : {&size, &packed, &localOffset}) {
                    if (*value != k32Max)
                        continue;
                    if (v + 8 > blockEnd)
                        return ARCHIVE_BAD_HEADER;
                    *value = ReadLE64(&extra[v]);
                    v += 8;
                }
                break;
            }
            pos += 4 + length;
        }
    }

    // A local header that is not there (its offset lies past the end) is no header at all.
    unsigned char local[30];
    if (!ReadAt(m_byteBefore + localOffset, local, sizeof local))
        return ARCHIVE_BAD_HEADER;
    // The local header must carry its signature, the same method at 8 and the same name length at
    // 26; otherwise the offset does not point at this item's header.
    if (ReadLE32(local) != kLocalSignature || ReadLE16(local + 8) != method || ReadLE16(local + 26) != nameLength)
        return ARCHIVE_BAD_HEADER;
    // Without a data descriptor the local header repeats the checksum and sizes.
    if (!(ReadLE16(local + 6) & kFlagDataDescriptor)) {
        if (ReadLE32(local + 14) != crc)
            return ARCHIVE_BAD_HEADER;
        const std::uint32_t localPacked = ReadLE32(local + 18), localSize = ReadLE32(local + 22);
        // A local size of 0xFFFFFFFF is accepted as it stands, because the real value then sits in
        // the local Zip64 block, which is not compared here.
        if ((localPacked != k32Max && localPacked != packed) || (localSize != k32Max && localSize != size))
            return ARCHIVE_BAD_HEADER;
    }
    // The extra field's length is at offset 28, and the field follows the 30-byte header and the
    // name.
    field.assign(ReadLE16(local + 28), 0);
    if (!field.empty() && !ReadAt(m_byteBefore + localOffset + 30 + nameLength, field.data(), field.size()))
        return ARCHIVE_READ_FAILED;
    return ARCHIVE_OK;
}
