// Finding and loading the Granny runtime module (granny2.dll) and its one
// call, GrannyConvertFileToRaw. The runtime is loaded at most once and never
// unloaded; without it everything else in the library still works.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "format/Error.h"

namespace NWN2 {

// GrannyConvertFileToRaw(source .gr2 path, destination raw path): non-zero
// when the raw image was written.
using GrannyConvertFn = int (*)(const char* source, const char* destination);
// The runtime's description of its last failed conversion (our module's
// extra export; may be missing from another runtime).
using GrannyLastErrorFn = const char* (*)();
// The kind of that failure (a tarnwick::ErrorKind value) and its place: the
// file and field (empty when not known), the byte offset and the item (-1
// when not known). Our module's extras too.
using GrannyLastErrorKindFn = int (*)();
using GrannyLastErrorNumberFn = long long (*)();

struct GrannyRuntime {
    void* library = nullptr;
    GrannyConvertFn convert = nullptr;
    GrannyLastErrorFn lastError = nullptr;
    GrannyLastErrorKindFn lastErrorKind = nullptr;
    GrannyLastErrorFn lastErrorFile = nullptr;
    GrannyLastErrorNumberFn lastErrorOffset = nullptr;
    GrannyLastErrorNumberFn lastErrorItem = nullptr;
    GrannyLastErrorFn lastErrorField = nullptr;
};

// The module's file name.
inline constexpr const char* kGrannyModuleName = "granny2.dll";

// Uses a loaded "granny2.dll" if there is one; otherwise loads the module
// named by `location` (when not empty); otherwise the default name, beside
// the program or the plug-in library, then as the loader finds it. Raises
// std::runtime_error "Unable to locate file: granny2.dll" when none loads
// and "Unable to locate entry point: GrannyConvertFileToRaw" when the module
// lacks the call.
GrannyRuntime LoadGrannyRuntime(const std::string& location);

// The search behind LoadGrannyRuntime, without its process-wide memory:
// `moduleName` already loaded, else `location`, else `moduleName` in each of
// `folders`, else `moduleName` as the loader finds it.
GrannyRuntime LoadGrannyRuntimeFrom(const std::string& moduleName, const std::string& location,
                                    const std::vector<std::filesystem::path>& folders);
// The program's folder and the folder of the library holding this code.
std::vector<std::filesystem::path> DefaultGrannyFolders();

// Converts `source` into a raw image at `destination` through the runtime.
// On failure: the runtime's own message, kind and place when it gives them;
// otherwise "Unable to convert file: SOURCE" of kind Unsupported, placed in
// the source file.
tarnwick::Error ConvertGrannyFile(const GrannyRuntime& runtime, const std::string& source,
                                  const std::string& destination);
// The same, false with Describe() of that error (the message, then the kind
// and place beneath) on failure.
[[nodiscard]] bool ConvertGrannyFile(const GrannyRuntime& runtime, const std::string& source,
                                     const std::string& destination, std::string& error);

} // namespace NWN2
