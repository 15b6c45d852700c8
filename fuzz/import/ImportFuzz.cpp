// Feeds arbitrary bytes to the importer as an MDB file, into a fresh scene,
// with prompts suppressed. The importer must end every input, reporting a
// damaged file in its message box, never crashing.
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One temporary file per process, rewritten for every input.
const std::string& InputPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/tarnwick-fuzz-import-XXXXXX.mdb";
        const int fd = mkstemps(name, 4);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
