// Finding and loading the Granny runtime module (granny2.dll) and its one
// call, GrannyConvertFileToRaw. The runtime is loaded at most once and never
// unloaded; without it everything else in the library still works.
#pragma once

#include <string>

namespace NWN2 {

// GrannyConvertFileToRaw(source .gr2 path, destination raw path): non-zero
// when the raw image was written.
using GrannyConvertFn = int (*)(const char* source, const char* destination);
// The runtime's description of its last failed conversion (our module's
// extra export; may be missing from another runtime).
using GrannyLastErrorFn = const char* (*)();

struct GrannyRuntime {
    void* library = nullptr;
    GrannyConvertFn convert = nullptr;
    GrannyLastErrorFn lastError = nullptr;
};

// The module's file name.
inline constexpr const char* kGrannyModuleName = "granny2.dll";

// The configured location of the runtime: "Granny2Loc" of the
// configuration's [Environment] section (empty when not set).
std::string Granny2Location();

// Uses a loaded "granny2.dll" if there is one; otherwise loads the module
// named by `location` (when not empty); otherwise the default name, beside
// the program or the plug-in library, then as the loader finds it. Raises
// std::runtime_error "Unable to locate file: granny2.dll" when none loads
// and "Unable to locate entry point: GrannyConvertFileToRaw" when the module
// lacks the call.
GrannyRuntime LoadGrannyRuntime(const std::string& location);

// Converts `source` into a raw image at `destination` through the runtime.
// False with a message (the runtime's own when it gives one) on failure.
bool ConvertGrannyFile(const GrannyRuntime& runtime, const std::string& source, const std::string& destination,
                       std::string& error);

}  // namespace NWN2
