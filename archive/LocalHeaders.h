// Reads items' local headers straight from the archive file, for every compression method: the
// ZIP library checks a local header only for the methods it can inflate.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class CLocalHeaders {
public:
    // Opens the archive file for reading and finds where the archive proper starts (bytes placed in
    // front of it, such as a self-extractor's stub, shift every offset). False when the file has no
    // end record.
    bool Open(const std::string& path);

    // Checks the local header of the item whose central directory entry lies at centralOffset (as
    // the ZIP library counts it) against that entry, and reads its whole extra field. Returns
    // ARCHIVE_OK, ARCHIVE_BAD_HEADER when the two disagree or the header is not one, or
    // ARCHIVE_READ_FAILED when the file cannot be read there.
    int ReadExtraField(std::uint64_t centralOffset, std::vector<unsigned char>& field);

private:
    bool ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size);

    std::ifstream m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_byteBefore = 0;
};
