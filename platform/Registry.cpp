/*
 * Looks up values in the text form of Wine's registry. Opening a key picks the file from the root,
 * takes its text from a one-entry cache, and scans it line by line until the wanted section has
 * been collected. Value lines are unescaped, decoded by their type prefix and stored as the bytes
 * a Windows caller would expect, with text in UTF-8. The opened key then answers queries from its
 * own copy and does not go back to the file. The cache is the one piece of shared state, and a
 * mutex guards it.
 */
#include "platform/Registry.h"

#include "platform/Environment.h"
#include "platform/Limits.h"
#include "format/NoCase.h"

#include <mutex>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace tarnwick::platform {
namespace {

bool SameName(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }

// Appends one code point as one to four UTF-8 bytes; the ranges decide the length. For example
// 0xE9 is below 0x800 and becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Returns -1 for a character that is no hex digit, so callers must test the sign before they use
// the result as a number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads an escaped text starting at s[pos] up to the unescaped `delim`;
// pos ends just after the delimiter. False when the delimiter is missing.
bool ParseEscaped(std::string_view s, std::size_t& pos, char delim, std::string& out) {
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == delim)
            return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the very last character has nothing to escape, so the text cannot have
        // reached its delimiter.
        if (pos >= s.size())
            return false;
        char e = s[pos++];
        switch (e) {
        case 'a':
            out.push_back('\a');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'e':
            out.push_back('\x1b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'v':
            out.push_back('\v');
            break;
        case 'x': {
            std::uint32_t cp = 0;
            int digits = 0;
            // Takes at most four hex digits and stops early at the first other character, so both
            // \xe9 and \x00e9 give U+00E9.
            while (digits < 4 && pos < s.size() && HexDigit(s[pos]) >= 0) {
                cp = cp * 16 + static_cast<std::uint32_t>(HexDigit(s[pos++]));
                ++digits;
            }
            if (digits == 0)
                out.push_back('x');
            else
                AppendUtf8(out, cp);
            break;
        }
        default:
            // An octal escape has one to three digits: \101 gives 1*64 + 0*8 + 1 = 65, the letter
            // A. \0 gives a zero byte, which std::string keeps inside the text.
            if (e >= '0' && e <= '7') {
                std::uint32_t cp = static_cast<std::uint32_t>(e - '0');
                for (int n = 1; n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n)
                    cp = cp * 8 + static_cast<std::uint32_t>(s[pos++] - '0');
                AppendUtf8(out, cp);
            } else {
                // Other characters stand for themselves. This turns a doubled backslash into one
                // and lets a quote or "]" appear without ending the text.
                out.push_back(e);
            }
        }
    }
    return false;
}

// Adds the closing zero that the quoted form leaves out. For a multi-string written "a\0b\0" the
// result is 61 00 62 00 00, so the list also gets its final empty entry.
std::vector<unsigned char> TextBytes(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// UTF-16LE bytes (strings stored as hex(2)/hex(7)) to UTF-8 bytes.
std::vector<unsigned char> Utf16ToUtf8(const std::vector<unsigned char>& in) {
    std::string out;
    // Works on whole two-byte units; an odd byte at the end is dropped.
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        std::uint32_t u = static_cast<std::uint32_t>(in[i] | (in[i + 1] << 8));
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The size test makes sure that the second unit is there before it is
        // read.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            std::uint32_t lo = static_cast<std::uint32_t>(in[i + 2] | (in[i + 3] << 8));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, u);
    }
    return std::vector<unsigned char>(out.begin(), out.end());
}

// Decodes what follows the "=" by its prefix: a quoted text, str(N):, dword: or hex, with or
// without a type in brackets. Any other form, or a malformed one, gives nullopt, and the caller
// then leaves that value out.
std::optional<RegistryValue> ParseValueData(std::string_view s) {
    RegistryValue v;
    std::size_t pos = 0;
    if (s.starts_with("\"") || s.starts_with("str(")) {
        v.type = RegistryType::String;
        if (s.starts_with("str(")) {
            auto close = s.find("):");
            if (close == std::string_view::npos)
                return std::nullopt;
            // In str(2):"..." the code is the text between position 4 and the bracket, here "2". A
            // plain quoted text skips this step and stays a String.
            std::string_view code = s.substr(4, close - 4);
            if (code == "2")
                v.type = RegistryType::ExpandString;
            else if (code == "7")
                v.type = RegistryType::MultiString;
            else if (code != "1")
                return std::nullopt;
            pos = close + 2;
        }
        if (pos >= s.size() || s[pos] != '"')
            return std::nullopt;
        ++pos;
        std::string text;
        if (!ParseEscaped(s, pos, '"', text))
            return std::nullopt;
        v.data = TextBytes(text);
        return v;
    }
    if (s.starts_with("dword:")) {
        std::uint32_t n = 0;
        std::string_view hex = s.substr(6);
        // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow.
        if (hex.empty() || hex.size() > 8)
            return std::nullopt;
        for (char c : hex) {
            int d = HexDigit(c);
            if (d < 0)
                return std::nullopt;
            n = n * 16 + static_cast<std::uint32_t>(d);
        }
        v.type = RegistryType::Dword;
        // Stores the lowest byte first whatever the host's byte order: dword:00000102 becomes 02
        // 01 00 00.
        for (int i = 0; i < 4; ++i)
            v.data.push_back(static_cast<unsigned char>(n >> (8 * i)));
        return v;
    }
    if (s.starts_with("hex")) {
        pos = 3;
        // Plain "hex:" means binary; a type in brackets, itself written in hex, replaces this.
        std::uint32_t type = 3;
        if (pos < s.size() && s[pos] == '(') {
            auto close = s.find(')', pos);
            if (close == std::string_view::npos)
                return std::nullopt;
            type = 0;
            for (std::size_t i = pos + 1; i < close; ++i) {
                int d = HexDigit(s[i]);
                // The limit is tested before each further digit is added, so the multiplication
                // below stays within 32 bits.
                if (d < 0 || type > 0xFFFFFF)
                    return std::nullopt;
                type = type * 16 + static_cast<std::uint32_t>(d);
            }
            pos = close + 1;
        }
        if (pos >= s.size() || s[pos] != ':')
            return std::nullopt;
        ++pos;
        while (pos < s.size()) {
            char c = s[pos];
            if (c == ',' || c == ' ' || c == '\t') {
                ++pos;
                continue;
            }
            // Each byte needs two digits. One bad or half byte rejects the whole value instead of
            // returning part of it.
            if (pos + 1 >= s.size() || HexDigit(c) < 0 || HexDigit(s[pos + 1]) < 0)
                return std::nullopt;
            v.data.push_back(static_cast<unsigned char>(HexDigit(c) * 16 + HexDigit(s[pos + 1])));
            pos += 2;
        }
        v.type = static_cast<RegistryType>(type);
        // The text types are held as UTF-16 in this form and are converted to match the quoted
        // form. Other types, including codes without an enumerator, keep their bytes as read.
        if (type == 1 || type == 2 || type == 7)
            v.data = Utf16ToUtf8(v.data);
        return v;
    }
    return std::nullopt;
}

// Removing the "\r" here lets files with CR LF line ends parse like those with LF. Trailing blanks
// must go too, or a continuation backslash followed by a blank would not be seen as the last
// character.
std::string_view TrimLine(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The text of a registry file. The last file read is kept while its size
// and time stay the same, so that many references in one configuration do
// not read a large registry file again each time.
std::shared_ptr<const std::string> ReadFileText(const fs::path& file) {
    struct Cached {
        fs::path path;
        std::uintmax_t size = 0;
        fs::file_time_type time{};
        std::shared_ptr<const std::string> text;
    };
    static Cached cache;
    static std::mutex mutex; // imports on several threads read references at once
    // Held during the read as well, so a second thread asking for the same file waits and then
    // finds it in the cache.
    std::lock_guard<std::mutex> lock(mutex);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return nullptr;
    auto size = fs::file_size(file, ec);
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > limits::kMaxRegistryFileBytes)
        return nullptr;
    auto time = fs::last_write_time(file, ec);
    if (ec)
        return nullptr;
    if (cache.text && cache.path == file && cache.size == size && cache.time == time)
        return cache.text;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    auto text = std::make_shared<std::string>(static_cast<std::size_t>(size), '\0');
    in.read(text->data(), static_cast<std::streamsize>(text->size()));
    // Keeps just the bytes that arrived, in case the file became shorter after its size was taken.
    text->resize(static_cast<std::size_t>(in.gcount()));
    // Replaces the single entry. A caller still parsing the previous text is unaffected, because
    // its shared pointer keeps that text alive.
    cache = Cached{file, size, time, text};
    return text;
}

} // namespace

// Scans for the section header that matches and collects the values below it. A key that exists
// but holds no values gives an empty list, which is different from nullopt.
std::optional<std::vector<std::pair<std::string, RegistryValue>>> ReadWineRegistryKey(std::string_view text,
                                                                                      std::string_view key) {
    // Wanted key without leading/trailing backslashes.
    while (!key.empty() && key.front() == '\\')
        key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\')
        key.remove_suffix(1);

    bool inKey = false;
    std::vector<std::pair<std::string, RegistryValue>> values;
    std::size_t pos = 0;
    std::string joined;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        line = TrimLine(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // The next header ends the key, so a later section of the same name is not merged in.
            if (inKey)
                return values;
            std::size_t p = 1;
            std::string name;
            // Unescaping turns the doubled backslashes of the header into single ones, ready to
            // compare with the key. Parsing stops at "]", so whatever follows it on the line is
            // ignored. After a damaged header inKey stays false and the lines below it are
            // skipped.
            if (!ParseEscaped(line, p, ']', name))
                continue;
            inKey = SameName(name, key);
            continue;
        }
        if (!inKey)
            continue;
        // A value, possibly continued over several lines ending in "\".
        joined.assign(line);
        // Drops the backslash and joins the next line without its indentation: "hex:01,\" followed
        // by "  02" becomes "hex:01,02". At the end of the text there is nothing to join and the
        // loop stops.
        while (!joined.empty() && joined.back() == '\\' && pos < text.size()) {
            joined.pop_back();
            auto next = text.find('\n', pos);
            std::string_view cont =
                text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
            pos = next == std::string_view::npos ? text.size() : next + 1;
            joined += TrimLine(cont);
        }
        std::string_view v = joined;
        std::string name;
        std::size_t p = 0;
        // The default value is stored under the empty name, which is what Query("") matches.
        if (v.starts_with("@")) {
            p = 1;
        } else if (v.starts_with("\"")) {
            p = 1;
            if (!ParseEscaped(v, p, '"', name))
                continue;
        } else {
            continue;
        }
        if (p >= v.size() || v[p] != '=')
            continue;
        auto data = ParseValueData(v.substr(p + 1));
        if (data)
            values.emplace_back(std::move(name), std::move(*data));
    }
    // Reached when the wanted key is the last section and no further header ended it.
    if (inKey)
        return values;
    return std::nullopt;
}

// A variable that is set but empty counts as unset. With neither variable usable the path is
// empty, and RegistryFile and Open pass that on as "no registry".
fs::path WinePrefix() {
    if (auto prefix = GetEnvironmentVariable("WINEPREFIX"); prefix && !prefix->empty())
        return fs::path(*prefix);
    if (auto home = GetEnvironmentVariable("HOME"); home && !home->empty())
        return fs::path(*home) / ".wine";
    return {};
}

fs::path RegistryFile(RegistryRoot root) {
    fs::path prefix = WinePrefix();
    // Without this test an empty prefix would turn into a relative file name, looked up in the
    // current folder.
    if (prefix.empty())
        return {};
    return prefix / (root == RegistryRoot::CurrentUser ? "user.reg" : "system.reg");
}

std::optional<RegistryKey> RegistryKey::Open(RegistryRoot root, std::string_view subkey) {
    fs::path file = RegistryFile(root);
    if (file.empty())
        return std::nullopt;
    auto text = ReadFileText(file);
    if (!text)
        return std::nullopt;
    std::string path(subkey);
    if (root == RegistryRoot::ClassesRoot)
        path = "Software\\Classes\\" + path;
    auto values = ReadWineRegistryKey(*text, path);
    // The retry runs when the whole key is missing, not when a key exists but lacks some value.
    // "Software\" is nine characters, so Software\Game becomes Software\Wow6432Node\Game. Class
    // keys already carry their Software\Classes prefix here and so take the same second chance.
    if (!values && root != RegistryRoot::CurrentUser && path.size() > 9 && SameName(path.substr(0, 9), "Software\\"))
        values = ReadWineRegistryKey(*text, "Software\\Wow6432Node\\" + path.substr(9));
    if (!values)
        return std::nullopt;
    RegistryKey key;
    key.values_ = std::move(*values);
    return key;
}

// Returns a copy of the first value whose name matches, so a later duplicate in the file has no
// effect.
std::optional<RegistryValue> RegistryKey::Query(std::string_view name) const {
    for (const auto& [n, v] : values_)
        if (SameName(n, name))
            return v;
    return std::nullopt;
}

} // namespace tarnwick::platform
