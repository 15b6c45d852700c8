// A read-only registry stand-in over Wine's registry files, where the
// game's install path lives when it runs under Wine on Linux.
//
// Files: the Wine prefix is $WINEPREFIX, else ~/.wine. HKEY_LOCAL_MACHINE is
// read from <prefix>/system.reg, HKEY_CURRENT_USER from <prefix>/user.reg and
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes. A key under
// HKEY_LOCAL_MACHINE\Software that is missing is looked for again under
// Software\Wow6432Node, where a 64-bit prefix keeps what 32-bit programs
// (the game, the 3D application of its time) wrote. Without the files every
// key is missing. Key and value names compare without case.
//
// Safe on untrusted files: damaged lines are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

// Value types, with the Windows type codes.
enum class RegistryType : std::uint32_t {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    Dword = 4,        // REG_DWORD
    MultiString = 7,  // REG_MULTI_SZ
    Qword = 11,       // REG_QWORD
};

struct RegistryValue {
    RegistryType type = RegistryType::None;
    // The value's bytes as RegQueryValueEx would return them: texts with
    // their terminating zero, numbers little-endian.
    std::vector<unsigned char> data;
};

// The folder of the Wine prefix ($WINEPREFIX, else ~/.wine).
std::filesystem::path WinePrefix();

// The registry file that holds `root`.
std::filesystem::path RegistryFile(RegistryRoot root);

// One opened key: the values it holds, read when it was opened.
class RegistryKey {
public:
    // nullopt when the key does not exist (or no registry file does).
    static std::optional<RegistryKey> Open(RegistryRoot root, std::string_view subkey);

    // The value named `name` ("" for the key's default value, written "@").
    std::optional<RegistryValue> Query(std::string_view name) const;

private:
    std::vector<std::pair<std::string, RegistryValue>> values_;
};

// Reads one key's values from a Wine registry file's text. `key` is the key
// path relative to the file's root, with single backslashes. nullopt when the
// key is not in the file. Exposed for tests.
std::optional<std::vector<std::pair<std::string, RegistryValue>>> ReadWineRegistryKey(std::string_view fileText,
                                                                                      std::string_view key);

} // namespace tarnwick::platform
