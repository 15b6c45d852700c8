// Zip entry extraction over minizip's unzip calls, with our own file
// functions so the archive is read through one large stdio buffer.
#include "common/UnzipEntry.h"

#include "common/WildcardMatch.h"

#include <unzip.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kArchiveBufferSize = 65536;
constexpr std::size_t kCopyChunk = 8192;

// One opened archive file and the buffer stdio reads it through.
struct ArchiveFile {
    std::FILE* file = nullptr;
    // Lent to stdio by setvbuf, so it has to outlive the open file; CloseArchive frees it only
    // after fclose.
    std::vector<char> buffer;
};

voidpf ZCALLBACK OpenArchive(voidpf, const char* filename, int mode) {
    const char* how = nullptr;
    // Reading is tested before the existing-file bit because minizip's unzip side sets both:
    // checking the other way round would pick "r+b" and fail on an archive without write
    // permission.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        how = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        how = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        how = "wb";
    if (!how || !filename)
        return nullptr;
    auto archive = std::make_unique<ArchiveFile>();
    archive->file = std::fopen(filename, how);
    if (!archive->file)
        return nullptr;
    archive->buffer.assign(kArchiveBufferSize, 0);
    // setvbuf must come before the first read or seek on the stream. The vector is not resized
    // afterwards, so the pointer given to stdio stays valid.
    std::setvbuf(archive->file, archive->buffer.data(), _IOFBF, archive->buffer.size());
    // Ownership passes to minizip as the opaque stream pointer and comes back in CloseArchive,
    // which deletes it.
    return archive.release();
}

std::FILE* FileOf(voidpf stream) { return static_cast<ArchiveFile*>(stream)->file; }

uLong ZCALLBACK ReadArchive(voidpf, voidpf stream, void* buf, uLong size) {
    // With an element size of 1 the result is a byte count, so end of file or a read error shows
    // up as fewer bytes than asked for.
    return static_cast<uLong>(std::fread(buf, 1, size, FileOf(stream)));
}

uLong ZCALLBACK WriteArchive(voidpf, voidpf stream, const void* buf, uLong size) {
    return static_cast<uLong>(std::fwrite(buf, 1, size, FileOf(stream)));
}

long ZCALLBACK TellArchive(voidpf, voidpf stream) { return std::ftell(FileOf(stream)); }

long ZCALLBACK SeekArchive(voidpf, voidpf stream, uLong offset, int origin) {
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = SEEK_SET;
        break;
    default:
        return -1;
    }
    return std::fseek(FileOf(stream), static_cast<long>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK CloseArchive(voidpf, voidpf stream) {
    auto* archive = static_cast<ArchiveFile*>(stream);
    // Close first, delete second: fclose may still use the buffer that the ArchiveFile owns.
    const int result = std::fclose(archive->file);
    delete archive;
    return result;
}

int ZCALLBACK ArchiveError(voidpf, voidpf stream) { return std::ferror(FileOf(stream)); }

// Closes the archive (and an open entry) however the call ends.
struct OpenZip {
    unzFile zip = nullptr;
    bool entryOpen = false;
    ~OpenZip() {
        // The open entry's read state hangs off the zip handle, so it is closed while that handle
        // is still valid.
        if (entryOpen)
            unzCloseCurrentFile(zip);
        if (zip)
            unzClose(zip);
    }
};

// Moves to the first entry whose name matches; false when none does.
bool LocateEntry(unzFile zip, const std::string& pattern) {
    char name[kMaxZipEntryName + 1];
    // A match returns without moving on, which leaves the matching entry as minizip's current one;
    // ExtractZipEntry relies on that position.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // A longer name would be cut short here and could match a pattern
        // the real name does not; such an entry is not the one looked for.
        if (info.size_filename > kMaxZipEntryName)
            continue;
        // The length check above keeps this index inside the array, whose extra byte is for the
        // terminator.
        name[info.size_filename] = '\0';
        if (WildcardMatch(pattern.c_str(), name))
            return true;
    }
    return false;
}

} // namespace

UnzipResult ExtractZipEntry(const std::string& archive, const std::string& pattern, const std::string& output,
                            std::uint64_t maxSize) {
    UnzipResult result;
    if (pattern.size() > kMaxZipEntryName)
        return result;

    zlib_filefunc_def functions{};
    functions.zopen_file = OpenArchive;
    functions.zread_file = ReadArchive;
    functions.zwrite_file = WriteArchive;
    functions.ztell_file = TellArchive;
    functions.zseek_file = SeekArchive;
    functions.zclose_file = CloseArchive;
    functions.zerror_file = ArchiveError;
    functions.opaque = nullptr;

    OpenZip zip;
    zip.zip = unzOpen2(archive.c_str(), &functions);
    if (!zip.zip)
        return result;
    // From here on the unz calls act on the entry LocateEntry stopped at, so nothing may move the
    // position before the copy is done.
    if (!LocateEntry(zip.zip, pattern))
        return result;

    unz_file_info info{};
    char name[kMaxZipEntryName + 1] = {};
    if (unzGetCurrentFileInfo(zip.zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return result;
    name[std::min<std::size_t>(info.size_filename, kMaxZipEntryName)] = '\0';
    // Shared exit for an entry that was found but is unusable. It removes the output by name, so
    // the copy loop's stream has to be closed before this is called.
    auto damaged = [&](const std::string& why) {
        std::remove(output.c_str());
        result.kind = UnzipResult::Kind::Damaged;
        result.message = "The entry " + std::string(name) + " of the archive " + archive + " " + why;
        return result;
    };
    const std::uint64_t stated = info.uncompressed_size;
    // The size is compared before the entry is opened, so an oversized one is turned down without
    // decompressing anything. The stated size is only a claim, and the copy loop below holds the
    // stream to it.
    if (stated > maxSize)
        return damaged("would extract to " + std::to_string(stated) + " bytes, more than the " +
                       std::to_string(maxSize) + " allowed");
    if (unzOpenCurrentFilePassword(zip.zip, nullptr) != UNZ_OK)
        return result;
    // Set only after a successful open, so the destructor does not close an entry that was never
    // opened.
    zip.entryOpen = true;

    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out)
        return result;
    std::vector<char> chunk(kCopyChunk);
    std::uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::string problem;
    for (;;) {
        // Never ask for more than the entry states plus one byte: an entry
        // whose stream holds more than its record says stops right there.
        const std::uint64_t room = stated - written + 1;
        // written never exceeds stated, so room is at least 1 and the subtraction cannot wrap. For
        // an entry stating 10000 bytes the first request is 8192, the next 10001 - 8192 = 1809;
        // once all 10000 are written, a request for 1 byte tells a clean end (0) from surplus data
        // (1).
        const unsigned ask = static_cast<unsigned>(std::min<std::uint64_t>(chunk.size(), room));
        const int got = unzReadCurrentFile(zip.zip, chunk.data(), ask);
        if (got < 0) {
            problem = "is damaged: its data do not decompress";
            break;
        }
        if (got == 0)
            break;
        // Tested before the write, so the surplus byte never reaches the output.
        if (written + static_cast<std::uint64_t>(got) > stated) {
            problem = "holds more than the " + std::to_string(stated) + " bytes it states";
            break;
        }
        if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
            problem = "could not be written out whole to " + output;
            break;
        }
        // The checksum runs over the decompressed bytes, chunk by chunk, and matches the
        // directory's value only when the whole entry has passed through.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(got));
        written += static_cast<std::uint64_t>(got);
    }
    // fclose runs whatever happened before, and flushes what stdio still holds, so a full disk may
    // show up only here. The empty() tests here and below keep the first problem found as the one
    // reported.
    if (std::fclose(out) != 0 && problem.empty())
        problem = "could not be written out whole to " + output;
    if (problem.empty() && written != stated)
        problem = "is cut short: " + std::to_string(written) + " of the " + std::to_string(stated) + " bytes it states";
    if (problem.empty() && crc != info.crc)
        problem = "fails its CRC check";
    if (!problem.empty())
        return damaged(problem);
    result.kind = UnzipResult::Kind::Extracted;
    return result;
}

bool UnzipEntry(const std::string& archive, const std::string& pattern, const std::string& output) {
    // Uses the default size limit. NotFound falls through to false, so only damage throws.
    UnzipResult result = ExtractZipEntry(archive, pattern, output);
    if (result.kind == UnzipResult::Kind::Damaged)
        throw std::runtime_error(result.message);
    return static_cast<bool>(result);
}
