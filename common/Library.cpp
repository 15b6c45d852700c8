#include "common/Library.h"

#include "platform/Version.h"
#include "resources/StringTable.h"

#include <cstring>

namespace fs = std::filesystem;

namespace tarnwick::common {
namespace {

// Function-local so that it is ready whenever the module's load-time entry
// runs.
LibraryContext& Context() {
    static LibraryContext context;
    return context;
}

} // namespace

void SetLibraryContext(LibraryContext context) { Context() = std::move(context); }

const LibraryContext& Library() { return Context(); }

} // namespace tarnwick::common

const char* GetString(int id) {
    // The one buffer of the library, as the host's string-table call keeps.
    static char buffer[tarnwick::common::kStringBufferSize] = {};
    if (!tarnwick::common::LibraryInstance())
        return nullptr;
    const char* text = tarnwick::resources::FindStringResource(id);
    if (!text)
        return nullptr;
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

std::string GetVersionText(const char* path) {
    const fs::path file = path ? fs::path(path) : tarnwick::common::Library().moduleFile;
    if (file.empty())
        return {};
    return tarnwick::platform::GetFileVersionText(file);
}
