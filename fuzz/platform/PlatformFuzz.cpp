// The text readers of the platform stand-ins on arbitrary bytes: profile
// files (read and rewritten), Wine registry files and version blocks. The
// first byte chooses the reader; the rest is the file.
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"
#include "platform/Version.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// One scratch folder for the whole run, holding the file of each input.
const std::filesystem::path& ScratchFile() {
    // Removed with its contents when the run ends.
    static const tarnwick::platform::TempPathGuard dir(
        tarnwick::platform::CreateTempFolder(tarnwick::platform::GetTempPath(), "fuzz-profile-")
            .value_or(std::filesystem::path()));
    static const std::filesystem::path file = dir.path().empty() ? dir.path() : dir.path() / "t.ini";
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    using namespace tarnwick::platform;
    switch (mode) {
    case 0: {
        const std::filesystem::path& file = ScratchFile();
        if (file.empty() || !WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data), size)))
            return 0;
        (void)GetPrivateProfileInt("System", "MaxSDKVersion", 7, file);
        (void)GetPrivateProfileSection("Environment", file);
        (void)FindPrivateProfileString("MDBExport", "Col2Match", file);
        // The rewrite keeps every other line: the key then reads back.
        if (WritePrivateProfileString("MDBExport", "Col2Match", "*_C2", file)) {
            auto value = FindPrivateProfileString("MDBExport", "Col2Match", file);
            if (!value || *value != "*_C2")
                __builtin_trap();
        }
        break;
    }
    case 1: {
        std::string text(reinterpret_cast<const char*>(data), size);
        (void)ReadWineRegistryKey(text, "Software\\Maker\\Game");
        break;
    }
    default: {
        std::vector<unsigned char> block(data, data + size);
        (void)VersionTextFromBlock(block);
        break;
    }
    }
    return 0;
}
