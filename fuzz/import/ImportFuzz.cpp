// Feeds arbitrary bytes to the importer as an MDB file, into a fresh scene,
// with prompts suppressed. The importer must end every input, reporting a
// damaged file in its message box, never crashing.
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
        tarnwick::platform::CreateTempFolder(tarnwick::platform::GetTempPath(), "tarnwick-fuzz-import-")
            .value_or(std::filesystem::path()));
    static const std::string path = [] {
        if (folder.path().empty())
            std::abort();
        return (folder.path() / "input.mdb").string();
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
    // Every message the importer shows is its error box.
    for (const auto& m : ui.messages)
        if (m.caption != "Import Error")
            std::abort();
    return 0;
}
