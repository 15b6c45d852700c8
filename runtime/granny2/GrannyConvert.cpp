// The Granny 2 container: header, section table, section data (plain or
// Oodle1), pointer fixups, and the self-describing type records that give
// the root object its size.
#include "runtime/granny2/GrannyConvert.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "runtime/granny2/Oodle1.h"

namespace tarnwick::granny2 {
namespace {

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// [offset, offset + length) lies inside [0, size).
bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// A place in the file: byte `offset`, optionally inside a named field.
ErrorPlace At(std::uint64_t offset, const char* field = "") {
    ErrorPlace place;
    place.offset = offset;
    place.field = field;
    return place;
}

// Section `index` of the section table, optionally at byte `offset`.
ErrorPlace SectionPlace(std::uint32_t index, std::optional<std::uint64_t> offset = std::nullopt) {
    ErrorPlace place;
    place.offset = offset;
    place.field = "section";
    place.item = index;
    return place;
}

constexpr std::size_t kInfoOffset = 32;
constexpr std::size_t kSectionHeaderSize = 44;
constexpr std::size_t kFixupSize = 12;
constexpr std::size_t kTypeMemberSize = 32;

// Decoded sections with their fixups, for following pointers inside the
// type records before the image is laid out.
struct Sections {
    std::vector<SectionInfo> info;
    std::vector<std::vector<std::uint8_t>> data;
    // Per section: (slot offset, target section, target offset), as stored.
    std::vector<std::vector<std::array<std::uint32_t, 3>>> fixups;

    // The same fixups sorted by slot offset, for lookups.
    std::vector<std::vector<std::array<std::uint32_t, 3>>> sorted;
    // Sizes of the types measured so far (by section and offset); a type
    // being measured is marked with kMeasuring.
    std::map<std::uint64_t, std::uint64_t> typeSizes;
    static constexpr std::uint64_t kMeasuring = ~std::uint64_t(0);

    // The target of the pointer slot at (section, offset), or false when the
    // slot has no fixup (a null pointer).
    bool target(std::uint32_t section, std::uint32_t offset, std::uint32_t& toSection, std::uint32_t& toOffset) const {
        const auto& list = sorted[section];
        auto it = std::lower_bound(list.begin(), list.end(), offset,
                                   [](const std::array<std::uint32_t, 3>& f, std::uint32_t o) { return f[0] < o; });
        if (it == list.end() || (*it)[0] != offset)
            return false;
        toSection = (*it)[1];
        toOffset = (*it)[2];
        return true;
    }
};

// Stored size of one member of the given kind (inline structures aside).
int KindSize(std::uint32_t kind) {
    switch (kind) {
    case 2:
    case 8:
    case 10:
    case 19:
    case 20:
    case 22:
        return 4;
    case 3:
    case 4:
    case 5:
        return 8;
    case 7:
        return 12;
    case 9:
        return 68;
    case 11:
    case 12:
    case 13:
    case 14:
        return 1;
    case 15:
    case 16:
    case 17:
    case 18:
    case 21:
        return 2;
    default:
        return -1;
    }
}

// The stored size of the type whose member records start at (section,
// offset). False with a message for records outside the sections, unknown
// kinds, absurd widths, a type that contains itself or nesting that goes too
// deep, placed at the type's section (the offsets are those of the decoded
// section, so no byte of the file is named). Each type is measured once,
// however often it is used.
Error TypeSize(Sections& s, std::uint32_t section, std::uint32_t offset, int depth, std::uint64_t& size) {
    const ErrorPlace place = SectionPlace(section);
    if (depth > kMaxTypeDepth)
        return Error(ErrorKind::TooLarge, "type definitions nest too deeply", place);
    const std::uint64_t key = std::uint64_t(section) << 32 | offset;
    auto known = s.typeSizes.find(key);
    if (known != s.typeSizes.end()) {
        if (known->second == Sections::kMeasuring)
            return Error(ErrorKind::BadValue, "a type definition contains itself", place);
        size = known->second;
        return Error();
    }
    s.typeSizes[key] = Sections::kMeasuring;
    size = 0;
    const auto& data = s.data[section];
    for (std::size_t n = 0;; ++n) {
        if (n >= kMaxTypeMembers)
            return Error(ErrorKind::TooLarge, "a type definition has too many members", place);
        std::uint64_t at = std::uint64_t(offset) + n * kTypeMemberSize;
        if (!Fits(at, 4, data.size()))
            return Error(ErrorKind::Truncated, "a type definition runs past the end of its section", place);
        std::uint32_t kind = U32(&data[at]);
        if (kind == 0) {
            s.typeSizes[key] = size;
            return Error();
        }
        if (!Fits(at, kTypeMemberSize, data.size()))
            return Error(ErrorKind::Truncated, "a type definition runs past the end of its section", place);
        std::int32_t width = static_cast<std::int32_t>(U32(&data[at + 12]));
        if (width < 0 || width > (1 << 20))
            return Error(ErrorKind::BadValue, "a type member has an impossible array width", place);
        std::uint64_t one;
        if (kind == 1) {
            std::uint32_t ts, to;
            if (!s.target(section, static_cast<std::uint32_t>(at + 8), ts, to))
                return Error(ErrorKind::BadOffset, "an inline structure member has no type", place);
            if (Error e = TypeSize(s, ts, to, depth + 1, one); !e)
                return e;
        } else {
            int k = KindSize(kind);
            if (k < 0)
                return Error(ErrorKind::BadValue, "a type member has an unknown kind (" + std::to_string(kind) + ")",
                             place);
            one = static_cast<std::uint64_t>(k);
        }
        size += one * static_cast<std::uint64_t>(width == 0 ? 1 : width);
        if (size > kMaxRawImageSize)
            return Error(ErrorKind::TooLarge, "a type definition is impossibly large", place);
    }
}

std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

} // namespace

Error ReadSectionTable(const std::uint8_t* file, std::size_t size, std::vector<SectionInfo>& sections) {
    sections.clear();
    if (size < 16)
        return Error(ErrorKind::Truncated, "not a Granny file (too short)", At(0, "magic"));
    if (std::memcmp(file, kGrannyMagic32LE, 16) != 0)
        return Error(ErrorKind::BadSignature, "not a 32-bit little-endian Granny file (unknown magic)", At(0, "magic"));
    if (size < kInfoOffset + 40)
        return Error(ErrorKind::Truncated, "Granny file header is truncated", At(kInfoOffset, "header"));
    std::uint32_t version = U32(file + kInfoOffset);
    if (version != 6)
        return Error(ErrorKind::BadVersion,
                     "unsupported Granny file version " + std::to_string(version) + " (only version 6 is read)",
                     At(kInfoOffset, "version"));
    std::uint32_t tableOffset = U32(file + kInfoOffset + 12);
    std::uint32_t count = U32(file + kInfoOffset + 16);
    if (count > kMaxSections)
        return Error(ErrorKind::TooLarge, "Granny file claims too many sections (" + std::to_string(count) + ")",
                     At(kInfoOffset + 16, "section count"));
    std::uint64_t tableAt = kInfoOffset + std::uint64_t(tableOffset);
    if (!Fits(tableAt, std::uint64_t(count) * kSectionHeaderSize, size))
        return Error(ErrorKind::BadOffset, "Granny section table lies outside the file",
                     At(kInfoOffset + 12, "section table"));
    sections.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* h = file + tableAt + i * kSectionHeaderSize;
        SectionInfo& s = sections[i];
        s.compression = U32(h);
        s.dataOffset = U32(h + 4);
        s.storedSize = U32(h + 8);
        s.size = U32(h + 12);
        s.alignment = U32(h + 16);
        s.stop1 = U32(h + 20);
        s.stop2 = U32(h + 24);
        s.fixupOffset = U32(h + 28);
        s.fixupCount = U32(h + 32);
    }
    return Error();
}

Error ConvertToRaw(const std::uint8_t* file, std::size_t size, std::vector<std::uint8_t>& image) {
    image.clear();
    Sections s;
    if (Error e = ReadSectionTable(file, size, s.info); !e)
        return e;
    const std::uint32_t count = static_cast<std::uint32_t>(s.info.size());
    const std::uint64_t tableAt = kInfoOffset + std::uint64_t(U32(file + kInfoOffset + 12));

    // Section data.
    std::uint64_t total = 0;
    s.data.resize(count);
    s.fixups.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SectionInfo& si = s.info[i];
        std::string where = "section " + std::to_string(i) + ": ";
        // The section's header in the table, for naming its fields.
        const std::uint64_t header = tableAt + std::uint64_t(i) * kSectionHeaderSize;
        auto fail = [&](ErrorKind kind, const std::string& why, std::uint64_t at) {
            return Error(kind, where + why, SectionPlace(i, at));
        };
        total += Pad4(si.size);
        if (total > kMaxRawImageSize)
            return fail(ErrorKind::TooLarge, "sections are too large", header + 12);
        if (!Fits(si.dataOffset, si.storedSize, size))
            return fail(ErrorKind::BadOffset, "data lies outside the file", header + 4);
        const std::uint8_t* stored = file + si.dataOffset;
        if (si.compression == 0) {
            if (si.storedSize < si.size)
                return fail(ErrorKind::BadValue, "stored size is smaller than the section", header + 8);
            s.data[i].assign(stored, stored + si.size);
        } else if (si.compression == 2) {
            if (si.size > 0 && std::uint64_t(si.size) > std::uint64_t(si.storedSize) * kMaxOodle1Ratio)
                return fail(ErrorKind::TooLarge, "claims more decompressed bytes than its stored data can hold",
                            header + 12);
            s.data[i].assign(si.size, 0);
            if (Error e = Oodle1Decompress(stored, si.storedSize, s.data[i].data(), si.size, si.stop1, si.stop2); !e) {
                // The decoder places its failure in the stored bytes; in the
                // file they start at the section's data offset. One without
                // an offset is about the stops in the section's header.
                const std::uint64_t at = e.Place().offset ? si.dataOffset + *e.Place().offset : header + 20;
                return fail(e.Kind(), e.Message(), at);
            }
        } else {
            return fail(ErrorKind::Unsupported,
                        "unsupported compression " + std::to_string(si.compression) +
                            " (only none and Oodle1 are read)",
                        header);
        }

        if (!Fits(si.fixupOffset, std::uint64_t(si.fixupCount) * kFixupSize, size))
            return fail(ErrorKind::BadOffset, "pointer fixups lie outside the file", header + 28);
        auto& fx = s.fixups[i];
        fx.resize(si.fixupCount);
        for (std::uint32_t f = 0; f < si.fixupCount; ++f) {
            const std::uint8_t* p = file + si.fixupOffset + std::size_t(f) * kFixupSize;
            fx[f] = {U32(p), U32(p + 4), U32(p + 8)};
            const std::uint64_t fixupAt = si.fixupOffset + std::uint64_t(f) * kFixupSize;
            if (!Fits(fx[f][0], 4, si.size))
                return fail(ErrorKind::BadOffset, "a pointer fixup lies outside its section", fixupAt);
            if (fx[f][1] >= count || fx[f][2] > s.info[fx[f][1]].size)
                return fail(ErrorKind::BadOffset, "a pointer fixup points outside the file's sections", fixupAt + 4);
        }
    }

    s.sorted = s.fixups;
    for (auto& list : s.sorted)
        std::sort(list.begin(), list.end());

    // The root object and its type.
    const std::uint8_t* info = file + kInfoOffset;
    std::uint32_t typeSection = U32(info + 20), typeOffset = U32(info + 24);
    std::uint32_t rootSection = U32(info + 28), rootOffset = U32(info + 32);
    if (typeSection >= count || rootSection >= count)
        return Error(ErrorKind::BadOffset, "the root reference names a section the file does not have",
                     At(kInfoOffset + (typeSection >= count ? 20 : 28), "root"));
    std::uint64_t rootSize = 0;
    if (Error e = TypeSize(s, typeSection, typeOffset, 0, rootSize); !e)
        return Error(e.Kind(), "root type: " + e.Message(), e.Place());
    if (!Fits(rootOffset, rootSize, s.data[rootSection].size()))
        return Error(ErrorKind::BadOffset, "the root object lies outside its section", SectionPlace(rootSection));

    // Image layout: root copy, then each section padded to 4 bytes.
    std::vector<std::uint64_t> base(count);
    std::uint64_t at = Pad4(static_cast<std::size_t>(rootSize));
    for (std::uint32_t i = 0; i < count; ++i) {
        base[i] = at;
        at += Pad4(s.data[i].size());
    }
    if (at > kMaxRawImageSize || at > 0xffffffffu)
        return Error(ErrorKind::TooLarge, "the raw image would be too large");
    for (std::uint32_t i = 0; i < count; ++i)
        for (const auto& f : s.fixups[i])
            Put32(&s.data[i][f[0]], static_cast<std::uint32_t>(base[f[1]] + f[2]));

    std::vector<std::uint8_t> out(static_cast<std::size_t>(at), 0);
    std::memcpy(out.data(), s.data[rootSection].data() + rootOffset, static_cast<std::size_t>(rootSize));
    for (std::uint32_t i = 0; i < count; ++i)
        if (!s.data[i].empty())
            std::memcpy(out.data() + base[i], s.data[i].data(), s.data[i].size());
    image.swap(out);
    return Error();
}

Error ConvertFileToRaw(const std::string& source, const std::string& destination) {
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    ErrorPlace sourcePlace;
    sourcePlace.file = source;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return Error(ErrorKind::CannotOpen, "cannot open " + source, sourcePlace);
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    if (length < 0 || static_cast<std::uint64_t>(length) > kMaxGrannyFileSize)
        return Error(length < 0 ? ErrorKind::SystemError : ErrorKind::TooLarge,
                     "cannot read " + source + " (unreadable or too large)", sourcePlace);
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length))
        return Error(ErrorKind::SystemError, "cannot read " + source, sourcePlace);
    std::vector<std::uint8_t> image;
    if (Error e = ConvertToRaw(bytes.data(), bytes.size(), image); !e) {
        Error named(e.Kind(), source + ": " + e.Message(), e.Place());
        named.InFile(source);
        return named;
    }
    // Opened without O_TRUNC and cut to size after the write: truncating a
    // file that is already there (a scratch file the caller made, reached
    // by its descriptor's name) makes ext4 force the whole image to the
    // disk when it is closed, which costs more than the conversion.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    bool written = fd >= 0;
    for (std::size_t at = 0; written && at < image.size();) {
        const ssize_t n = ::write(fd, image.data() + at, image.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && ::ftruncate(fd, static_cast<off_t>(image.size())) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        std::filesystem::remove(destination, ec);
        ErrorPlace place;
        place.file = destination;
        return Error(fd < 0 ? ErrorKind::CannotOpen : ErrorKind::WriteFailed, "cannot write " + destination, place);
    }
    return Error();
}

} // namespace tarnwick::granny2
