// ZIP reader over minizip: item records with Windows attributes and times, items unpacked below a root.
#include "archive/Archive.h"

#include <minizip/unzip.h>
#ifdef _WIN32
#include <minizip/iowin32.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "archive/ItemOutput.h"
#include "archive/LittleEndian.h"
#include "archive/LocalHeaders.h"
#include "core/Utf8Path.h"

struct ArchiveHandle {
    unzFile archive = nullptr;
    int openItem = -1;
    ArchiveItem cachedItem{};
    int cachedIndex = -1;
    std::string root;
    int count = 0;
    // The item minizip is positioned on; -1 when a failed step left it unknown.
    int current = -1;
    std::array<char, 16384> buffer{};
    // Local headers are read from the file directly, whatever an item's compression method.
    CLocalHeaders localHeaders;

    ~ArchiveHandle()
    {
        if (archive) {
            if (openItem != -1)
                unzCloseCurrentFile(archive);
            unzClose(archive);
        }
    }
};

namespace {

constexpr unsigned kMethodStored = 0;
constexpr unsigned kMethodDeflated = Z_DEFLATED;
constexpr unsigned long kFlagEncrypted = 0x01;

bool HasParentStep(std::string_view name)
{
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Backslashes count as separators here even where the file system takes them as plain characters:
// the names also travel to the web server, which may be a Windows one.
bool IsRefusedName(std::string_view name)
{
    if (name.size() >= sizeof(ArchiveItem::name) || name.find('\0') != std::string_view::npos)
        return true;
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return true;
    if (name.size() >= 2 && name[1] == ':')
        return true;
    return HasParentStep(name);
}

void CloseOpenItem(ArchiveHandle* h)
{
    if (h->openItem != -1) {
        // A checksum mismatch of an item left half read means nothing here.
        unzCloseCurrentFile(h->archive);
        h->openItem = -1;
    }
}

bool PositionOn(ArchiveHandle* h, int index)
{
    if (h->current < 0 || index < h->current) {
        if (unzGoToFirstFile(h->archive) != UNZ_OK) {
            h->current = -1;
            return false;
        }
        h->current = 0;
    }
    while (h->current < index) {
        if (unzGoToNextFile(h->archive) != UNZ_OK) {
            h->current = -1;
            return false;
        }
        ++h->current;
    }
    return true;
}

// minizip reads one directory entry at a time, so a damaged entry deep in the directory would only
// show when it is reached; reading them all now turns such an archive away at the door.
bool CentralDirectoryReads(ArchiveHandle* h)
{
    if (h->count == 0)
        return true;
    h->current = -1;
    if (!PositionOn(h, h->count - 1))
        return false;
    return PositionOn(h, 0);
}

// The extended-timestamp block ("UT") of a local extra field: a flag byte, then a 32-bit Unix time for
// each flag set, in the order write, access, creation.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& field, ArchiveItem& item)
{
    const std::size_t length = field.size();
    if (length <= 4)
        return;
    std::size_t pos = 0;
    while (pos + 4 < length) {
        const unsigned id = ReadLE16(&field[pos]);
        const std::size_t dataSize = ReadLE16(&field[pos + 2]);
        if (id == 0x5455) {
            const unsigned char* data = &field[pos + 4];
            const std::size_t available = std::min(dataSize, length - pos - 4);
            if (available < 1)
                return;
            const unsigned flags = data[0];
            FILETIME* const targets[3] = {&item.writeTime, &item.accessTime, &item.creationTime};
            std::size_t offset = 1;
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit)))
                    continue;
                if (offset + 4 > available)
                    return;
                const auto unixTime = static_cast<std::int32_t>(ReadLE32(data + offset));
                // A negative time keeps the MS-DOS one: UnixTimeToFileTime leaves it.
                UnixTimeToFileTime(unixTime, targets[bit]);
                offset += 4;
            }
            return;
        }
        pos += 4 + dataSize;
    }
}

// minizip misses an end record at the very start of the file, which is exactly what an archive without
// items is; such a file opens here as an archive of no items.
bool IsEmptyArchive(const std::string& path)
{
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file)
        return false;
    unsigned char end[22];
    const bool read = file.read(reinterpret_cast<char*>(end), sizeof end).gcount() == sizeof end;
    file.clear();
    file.seekg(0, std::ios::end);
    const long size = static_cast<long>(file.tellg());
    static const unsigned char kEmpty[20] = {'P', 'K', 5, 6};
    return read && std::memcmp(end, kEmpty, sizeof kEmpty) == 0 && size == 22 + static_cast<long>(ReadLE16(end + 20));
}

bool IsSupportedMethod(unsigned long method)
{
    return method == kMethodStored || method == kMethodDeflated;
}

} // namespace

ArchiveHandle* OpenArchive(const std::string& path)
{
    auto handle = std::make_unique<ArchiveHandle>();
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec)
        return nullptr;
    handle->root = Utf8FromPath(cwd);
    if (handle->root.empty() || handle->root.back() != std::filesystem::path::preferred_separator)
        handle->root += std::filesystem::path::preferred_separator;

    // Only a regular file: opening a FIFO would block until someone writes to it.
    if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec))
        return nullptr;
    // minizip opens the file for reading only; on Windows by its wide name.
#ifdef _WIN32
    zlib_filefunc64_def wideNames{};
    fill_win32_filefunc64W(&wideNames);
    handle->archive = unzOpen2_64(PathFromUtf8(path).c_str(), &wideNames);
#else
    handle->archive = unzOpen64(path.c_str());
#endif
    if (!handle->archive)
        return IsEmptyArchive(path) ? handle.release() : nullptr;
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(handle->archive, &info) != UNZ_OK || info.number_entry > INT_MAX)
        return nullptr;
    handle->count = static_cast<int>(info.number_entry);
    if (!CentralDirectoryReads(handle.get()) || (handle->count > 0 && !handle->localHeaders.Open(path)))
        return nullptr;
    return handle.release();
}

int GetArchiveItem(ArchiveHandle* handle, int index, ArchiveItem& item)
{
    if (!handle || index < -1 || index >= handle->count)
        return ARCHIVE_BAD_ARGUMENT;
    CloseOpenItem(handle);
    if (index == -1) {
        ArchiveItem countAnswer{};
        countAnswer.index = handle->count;
        item = countAnswer;
        return ARCHIVE_OK;
    }
    if (index == handle->cachedIndex) {
        item = handle->cachedItem;
        return ARCHIVE_OK;
    }
    if (!PositionOn(handle, index))
        return ARCHIVE_READ_FAILED;

    ArchiveItem record{};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle->archive, &info, record.name, sizeof(record.name), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return ARCHIVE_READ_FAILED;
    // minizip leaves the name unterminated when it does not fit.
    if (info.size_filename >= sizeof(record.name))
        return ARCHIVE_BAD_HEADER;
    if (IsRefusedName(std::string_view(record.name, info.size_filename)))
        return ARCHIVE_BAD_HEADER;

    // Every item's local header is checked, whatever its method; an item of a method the reader
    // cannot inflate fails later, when it is unpacked.
    std::vector<unsigned char> extraField;
    const int checked = handle->localHeaders.ReadExtraField(unzGetOffset64(handle->archive), extraField);
    if (checked != ARCHIVE_OK)
        return checked;

    record.index = index;
    record.attributes = AttributesFromExternal(static_cast<std::uint32_t>(info.external_fa));
    record.packedSize = static_cast<long>(info.compressed_size);
    record.size = static_cast<long>(info.uncompressed_size);
    FILETIME dosTime{};
    DosDateTimeToFileTime(static_cast<std::uint16_t>(info.dosDate >> 16), static_cast<std::uint16_t>(info.dosDate),
                          &dosTime);
    record.accessTime = dosTime;
    record.creationTime = dosTime;
    record.writeTime = dosTime;
    ApplyExtendedTimestamp(extraField, record);

    handle->cachedItem = record;
    handle->cachedIndex = index;
    item = record;
    return ARCHIVE_OK;
}

int UnzipArchiveItem(ArchiveHandle* handle, int index, const std::string& name)
{
    if (!handle || index < 0 || index >= handle->count)
        return ARCHIVE_BAD_ARGUMENT;
    CloseOpenItem(handle);
    if (!PositionOn(handle, index))
        return ARCHIVE_READ_FAILED;
    ArchiveItem item{};
    const int read = GetArchiveItem(handle, index, item);
    if (read != ARCHIVE_OK)
        return read;

    if (item.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        CreateItemFolders(handle->root, item.name);
        return ARCHIVE_OK;
    }

    if (IsRefusedName(name))
        return ARCHIVE_CANNOT_CREATE;
    // The name is split at its last separator of either kind, as a Windows name may carry both.
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        CreateItemFolders(handle->root, name.substr(0, cut));

    CItemOutputFile out;
    if (!out.Create(handle->root, name, item.attributes))
        return ARCHIVE_CANNOT_CREATE;

    unz_file_info64 info{};
    bool failed = unzGetCurrentFileInfo64(handle->archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK;
    // Without a password minizip would hand over encrypted bytes as if they were the data.
    failed = failed || !IsSupportedMethod(info.compression_method) || (info.flag & kFlagEncrypted) != 0;
    if (!failed) {
        failed = unzOpenCurrentFile(handle->archive) != UNZ_OK;
        if (!failed)
            handle->openItem = index;
    }
    while (!failed) {
        const int got = unzReadCurrentFile(handle->archive, handle->buffer.data(),
                                           static_cast<unsigned>(handle->buffer.size()));
        if (got < 0)
            failed = true;
        else if (got == 0)
            break;
        else if (!out.Write(handle->buffer.data(), static_cast<std::size_t>(got)))
            failed = true;
    }
    if (!failed)
        out.SetTimes(item.creationTime, item.accessTime, item.writeTime);
    if (!out.Close())
        failed = true;
    CloseOpenItem(handle);
    return failed ? ARCHIVE_WRITE_FAILED : ARCHIVE_OK;
}

int CloseArchive(ArchiveHandle* handle)
{
    if (!handle)
        return ARCHIVE_BAD_ARGUMENT;
    CloseOpenItem(handle);
    delete handle;
    return ARCHIVE_OK;
}
