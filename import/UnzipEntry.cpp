// Zip entry extraction over minizip's unzip calls, with our own file
// functions so the archive is read through one large stdio buffer.
#include "import/UnzipEntry.h"

#include "plugin/common/WildcardMatch.h"

#include <unzip.h>

#include <cstdio>
#include <memory>
#include <vector>


namespace {

constexpr std::size_t kArchiveBufferSize = 65536;
constexpr std::size_t kCopyChunk = 8192;

// One opened archive file and the buffer stdio reads it through.
struct ArchiveFile {
    std::FILE* file = nullptr;
    // stdio goes on using this storage until fclose, so it must keep its size and outlive `file`.
    std::vector<char> buffer;
};

// Returns the stream handle for the other callbacks, or null when the mode fits no case or the
// file does not open. The read test comes first because minizip opens archives for reading with
// READ and EXISTING set together (1 | 4 = 5): 5 & 3 is 1, which gives "rb", where testing EXISTING
// first would ask for write access.
voidpf ZCALLBACK OpenArchive(voidpf, const char* filename, int mode)
{
    const char* how = nullptr;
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
    // The buffer has to be handed over before the first read or seek on the stream.
    std::setvbuf(archive->file, archive->buffer.data(), _IOFBF, archive->buffer.size());
    // Ownership passes to minizip as its stream handle; CloseArchive takes it back and frees it.
    return archive.release();
}

std::FILE* FileOf(voidpf stream) { return static_cast<ArchiveFile*>(stream)->file; }

uLong ZCALLBACK ReadArchive(voidpf, voidpf stream, void* buf, uLong size)
{
    // With an item size of 1 the result is a byte count, so a short read at the end of the file
    // reports exactly what arrived.
    return static_cast<uLong>(std::fread(buf, 1, size, FileOf(stream)));
}

uLong ZCALLBACK WriteArchive(voidpf, voidpf stream, const void* buf, uLong size)
{
    return static_cast<uLong>(std::fwrite(buf, 1, size, FileOf(stream)));
}

long ZCALLBACK TellArchive(voidpf, voidpf stream) { return std::ftell(FileOf(stream)); }

// Answers 0 on success and -1 on failure, not the new position; an unknown origin fails without
// moving the stream.
long ZCALLBACK SeekArchive(voidpf, voidpf stream, uLong offset, int origin)
{
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    default: return -1;
    }
    return std::fseek(FileOf(stream), static_cast<long>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK CloseArchive(voidpf, voidpf stream)
{
    auto* archive = static_cast<ArchiveFile*>(stream);
    // fclose comes before the delete because the stream may still use the buffer that the delete
    // frees.
    const int result = std::fclose(archive->file);
    delete archive;
    return result;
}

int ZCALLBACK ArchiveError(voidpf, voidpf stream) { return std::ferror(FileOf(stream)); }

// Closes the archive (and an open entry) however the call ends.
struct OpenZip {
    unzFile zip = nullptr;
    bool entryOpen = false;
    ~OpenZip()
    {
        if (entryOpen)
            unzCloseCurrentFile(zip);
        if (zip)
            unzClose(zip);
    }
};

// Moves to the first entry whose name matches; false when none does.
bool LocateEntry(unzFile zip, const std::string& pattern)
{
    char name[kMaxZipEntryName + 1];
    // The walk ends at the first status other than UNZ_OK, so the end of the list and a read error
    // both come out as "not found".
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // A longer name would be cut short here and could match a pattern
        // the real name does not; such an entry is not the one looked for.
        if (info.size_filename > kMaxZipEntryName)
            continue;
        // The index is at most 255, the last place in the 256-byte array.
        name[info.size_filename] = '\0';
        if (WildcardMatch(pattern.c_str(), name))
            return true;
    }
    return false;
}

}  // namespace

bool UnzipEntry(const std::string& archive, const std::string& pattern, const std::string& output)
{
    if (pattern.size() > kMaxZipEntryName)
        return false;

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
        return false;
    // A match leaves the archive positioned on that entry, and the calls below work on this
    // current entry.
    if (!LocateEntry(zip.zip, pattern))
        return false;

    unz_file_info info{};
    if (unzGetCurrentFileInfo(zip.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (unzOpenCurrentFilePassword(zip.zip, nullptr) != UNZ_OK)
        return false;
    // Set only once the entry is open, so that the destructor closes no entry on the earlier
    // returns.
    zip.entryOpen = true;

    // The output is created this late so that a missing archive or entry leaves an existing file
    // at that path untouched.
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out)
        return false;
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
        // Gives the bytes unpacked, 0 at the end of the entry and a negative number on an error.
        // An entry of 20000 bytes arrives as 8192, 8192 and 3616, then 0 ends the loop.
        const int got = unzReadCurrentFile(zip.zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got <= 0)
            break;
        if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
            break;
    }
    std::fclose(out);
    return true;
}


