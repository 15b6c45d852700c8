// Feeds arbitrary bytes to the importer as a terrain (.trx) file, into a
// fresh scene, with prompts suppressed. Every input must end with the tiles
// built, the one log line of a file without tiles, or the error box; never
// with a crash or another kind of message.
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"
#include "platform/TempFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One private folder per process (removed at exit) holding the input file,
// rewritten for every input.
const std::string& InputPath() {
    static const tarnwick::platform::TempPathGuard folder(
        tarnwick::platform::CreateTempFolder(tarnwick::platform::GetTempPath(), "tarnwick-fuzz-terrain-")
            .value_or(std::filesystem::path()));
    static const std::string path = [] {
        if (folder.path().empty())
            std::abort();
        return (folder.path() / "input.trx").string();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    DefaultUI ui;
    ScopedHostUI scopedUI(&ui);
    Scene scene;
    ScopedActiveScene active(scene);
    NWN2Import importer;
    importer.DoImport(path.c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
    for (const auto& m : ui.messages)
        if (m.caption != "Import Error")
            std::abort();
    // A refused file leaves the scene as it was.
    if (!ui.messages.empty() && scene.NodeCount() != 0)
        std::abort();
    return 0;
}
