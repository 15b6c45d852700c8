#include "platform/Version.h"

#include "platform/Limits.h"
#include "format/NoCase.h"

#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fstream>

namespace fs = std::filesystem;

namespace tarnwick::platform {
namespace {

bool SameText(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }

bool ReadAt(std::ifstream& in, std::uint64_t offset, void* out, std::size_t size, std::uint64_t fileSize) {
    // Compared by subtraction, since offset + size could wrap around; the first test keeps
    // fileSize - offset from going below zero. With a 100-byte file, offset 90 and size 20 fail
    // because 20 > 10.
    if (offset > fileSize || size > fileSize - offset)
        return false;
    // An earlier short read leaves the stream failed, and seekg would then do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

// Offset and size of the version section of an ELF file (32- or 64-bit,
// little-endian).
struct SectionPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Instantiated with the 32-bit or 64-bit ELF structures, whose fields have the same names but
// different widths. The first section with the wanted name decides the result.
template <class Ehdr, class Shdr>
std::optional<SectionPlace> FindSectionIn(std::ifstream& in, std::uint64_t fileSize) {
    Ehdr eh{};
    if (!ReadAt(in, 0, &eh, sizeof eh, fileSize))
        return std::nullopt;
    // The table is read below as an array of Shdr, so its entry size must match exactly, and the
    // index of the name table must lie inside it.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return std::nullopt;
    std::vector<Shdr> sections(eh.e_shnum);
    if (!ReadAt(in, eh.e_shoff, sections.data(), sections.size() * sizeof(Shdr), fileSize))
        return std::nullopt;
    const Shdr& names = sections[eh.e_shstrndx];
    // Checked before the allocation, as the size comes from the file.
    if (names.sh_size > limits::kMaxVersionBlockBytes)
        return std::nullopt;
    std::vector<char> strtab(static_cast<std::size_t>(names.sh_size));
    if (!ReadAt(in, names.sh_offset, strtab.data(), strtab.size(), fileSize))
        return std::nullopt;
    std::string_view wanted = kVersionSectionName;
    for (const Shdr& s : sections) {
        // A NOBITS section takes up no bytes in the file, so its offset and size describe nothing
        // that could be read.
        if (s.sh_name >= strtab.size() || s.sh_type == SHT_NOBITS)
            continue;
        // Bounded by the rest of the table, since the last name may lack its terminating zero.
        std::size_t len = strnlen(strtab.data() + s.sh_name, strtab.size() - s.sh_name);
        if (std::string_view(strtab.data() + s.sh_name, len) != wanted)
            continue;
        if (s.sh_offset > fileSize || s.sh_size > fileSize - s.sh_offset)
            return std::nullopt;
        return SectionPlace{s.sh_offset, s.sh_size};
    }
    return std::nullopt;
}

std::optional<SectionPlace> FindVersionSection(std::ifstream& in, std::uint64_t fileSize) {
    unsigned char ident[EI_NIDENT] = {};
    if (!ReadAt(in, 0, ident, sizeof ident, fileSize))
        return std::nullopt;
    // Header fields are used as read, with no byte swapping, so big-endian files are turned away
    // here.
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64)
        return FindSectionIn<Elf64_Ehdr, Elf64_Shdr>(in, fileSize);
    if (ident[EI_CLASS] == ELFCLASS32)
        return FindSectionIn<Elf32_Ehdr, Elf32_Shdr>(in, fileSize);
    return std::nullopt;
}

// An empty section counts as none, which lets GetFileVersionInfoSize use 0 for "no block".
std::optional<std::vector<unsigned char>> ReadBlock(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    auto fileSize = fs::file_size(file, ec);
    if (ec)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    auto place = FindVersionSection(in, fileSize);
    if (!place || place->size == 0 || place->size > limits::kMaxVersionBlockBytes)
        return std::nullopt;
    std::vector<unsigned char> block(static_cast<std::size_t>(place->size));
    if (!ReadAt(in, place->offset, block.data(), block.size(), fileSize))
        return std::nullopt;
    return block;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::uint32_t GetFileVersionInfoSize(const fs::path& file) {
    auto block = ReadBlock(file);
    return block ? static_cast<std::uint32_t>(block->size()) : 0;
}

// `size` is an upper limit, not an amount to read: a larger block fails, and `out` is then left
// unchanged.
bool GetFileVersionInfo(const fs::path& file, std::uint32_t size, std::vector<unsigned char>& out) {
    auto block = ReadBlock(file);
    if (!block || block->size() > size)
        return false;
    out = std::move(*block);
    return true;
}

// The first line with a matching key settles the answer: a malformed hex value there gives
// nullopt, and later lines are not tried. The key ends at the first '=', so a value may itself
// contain one.
std::optional<std::vector<unsigned char>> VerQueryValue(const std::vector<unsigned char>& block,
                                                        std::string_view path) {
    std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    // The section may be padded with zeros after the text.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    auto nl = text.find('\n');
    if (text.substr(0, nl) != "TWVB")
        return std::nullopt;
    std::size_t pos = nl == std::string_view::npos ? text.size() : nl + 1;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        auto eq = line.find('=');
        if (eq == std::string_view::npos || !SameText(line.substr(0, eq), path))
            continue;
        std::string_view value = line.substr(eq + 1);
        std::vector<unsigned char> bytes;
        // Hex gives raw bytes: "hex:0904B004" becomes 09 04 B0 04. Plain text gets a closing zero
        // instead, so an empty text value is still one byte long.
        if (value.starts_with("hex:")) {
            value.remove_prefix(4);
            if (value.size() % 2 != 0)
                return std::nullopt;
            for (std::size_t i = 0; i < value.size(); i += 2) {
                int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
                if (hi < 0 || lo < 0)
                    return std::nullopt;
                bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
            }
        } else {
            bytes.assign(value.begin(), value.end());
            bytes.push_back(0);
        }
        return bytes;
    }
    return std::nullopt;
}

std::uint16_t GetUserDefaultLangID() { return 0x0409; }

std::string VersionTextFromBlock(const std::vector<unsigned char>& block) {
    char query[64];
    auto translation = VerQueryValue(block, "\\VarFileInfo\\Translation");
    if (translation && translation->size() == 4) {
        // Two little-endian 16-bit words, each printed high byte first: bytes 09 04 B0 04 give the
        // key part "040904B0".
        const auto& t = *translation;
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%02X%02X%02X%02X\\ProductVersion", t[1], t[0], t[3],
                      t[2]);
    } else {
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X04B0\\ProductVersion", GetUserDefaultLangID());
    }
    auto value = VerQueryValue(block, query);
    if (!value)
        value = VerQueryValue(block, "\\StringFileInfo\\040904B0\\ProductVersion");
    if (!value || value->empty())
        return {};
    std::string_view text(reinterpret_cast<const char*>(value->data()), value->size());
    // Drops the zero that VerQueryValue appends to text, which would otherwise end up in the last
    // piece.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (true) {
        auto comma = text.find(',', pos);
        std::string_view piece =
            TrimBlanks(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // An empty piece ends the list, so "1,,2,3" yields one piece and no version.
        if (piece.empty())
            break;
        pieces.push_back(piece);
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    if (pieces.size() <= 3)
        return {};
    std::string result;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i)
            result += '.';
        result += pieces[i];
    }
    return result;
}

std::string GetFileVersionText(const fs::path& file) {
    std::uint32_t size = GetFileVersionInfoSize(file);
    if (size == 0)
        return {};
    std::vector<unsigned char> block;
    // The file is read a second time here; should its section have grown by more than the one
    // spare byte since the first read, the result is empty.
    if (!GetFileVersionInfo(file, size + 1, block))
        return {};
    return VersionTextFromBlock(block);
}

} // namespace tarnwick::platform
