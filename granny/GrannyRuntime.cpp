// Run-time loading of the Granny runtime module.
#include "granny/GrannyRuntime.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/Module.h"

namespace NWN2 {

namespace mod = tarnwick::platform;

namespace {

void* LoadDefault(const std::string& moduleName, const std::vector<std::filesystem::path>& folders) {
    for (const auto& dir : folders) {
        if (dir.empty())
            continue;
        if (void* m = mod::LoadLibrary(dir / moduleName))
            return m;
    }
    return mod::LoadLibrary(moduleName);
}

} // namespace

std::vector<std::filesystem::path> DefaultGrannyFolders() {
    // Windows looks for a module loaded by name beside the program first;
    // here the program and the plug-in library may sit in different folders,
    // so both are tried before the loader's own search.
    return {mod::GetModuleFileName(nullptr).parent_path(),
            mod::ModulePathOf(reinterpret_cast<const void*>(&LoadGrannyRuntime)).parent_path()};
}

GrannyRuntime LoadGrannyRuntime(const std::string& location) {
    static GrannyRuntime loaded; // the runtime stays loaded once found
    static std::mutex mutex;     // imports on several threads look for it at once
    std::lock_guard<std::mutex> lock(mutex);
    if (!loaded.convert)
        loaded = LoadGrannyRuntimeFrom(kGrannyModuleName, location, DefaultGrannyFolders());
    return loaded;
}

GrannyRuntime LoadGrannyRuntimeFrom(const std::string& moduleName, const std::string& location,
                                    const std::vector<std::filesystem::path>& folders) {
    GrannyRuntime rt;
    rt.library = mod::GetModuleHandle(moduleName);
    if (!rt.library && !location.empty())
        rt.library = mod::LoadLibrary(location);
    if (!rt.library)
        rt.library = LoadDefault(moduleName, folders);
    if (!rt.library)
        throw tarnwick::RunError(tarnwick::ErrorKind::CannotOpen, "Unable to locate file: granny2.dll");

    // The runtime's stdcall export carries its decorated name; a module
    // built for this platform exports the plain one.
    void* entry = mod::GetProcAddress(rt.library, "_GrannyConvertFileToRaw@8");
    if (!entry)
        entry = mod::GetProcAddress(rt.library, "GrannyConvertFileToRaw");
    if (!entry)
        throw tarnwick::RunError(tarnwick::ErrorKind::Unsupported,
                                 "Unable to locate entry point: GrannyConvertFileToRaw");
    rt.convert = reinterpret_cast<GrannyConvertFn>(entry);
    rt.lastError = reinterpret_cast<GrannyLastErrorFn>(mod::GetProcAddress(rt.library, "GrannyConvertLastError"));
    rt.lastErrorKind =
        reinterpret_cast<GrannyLastErrorKindFn>(mod::GetProcAddress(rt.library, "GrannyConvertLastErrorKind"));
    rt.lastErrorFile =
        reinterpret_cast<GrannyLastErrorFn>(mod::GetProcAddress(rt.library, "GrannyConvertLastErrorFile"));
    rt.lastErrorOffset =
        reinterpret_cast<GrannyLastErrorNumberFn>(mod::GetProcAddress(rt.library, "GrannyConvertLastErrorOffset"));
    rt.lastErrorItem =
        reinterpret_cast<GrannyLastErrorNumberFn>(mod::GetProcAddress(rt.library, "GrannyConvertLastErrorItem"));
    rt.lastErrorField =
        reinterpret_cast<GrannyLastErrorFn>(mod::GetProcAddress(rt.library, "GrannyConvertLastErrorField"));
    return rt;
}

tarnwick::Error ConvertGrannyFile(const GrannyRuntime& runtime, const std::string& source,
                                  const std::string& destination) {
    using tarnwick::ErrorKind;
    tarnwick::ErrorPlace place;
    if (!runtime.convert)
        return tarnwick::Error(ErrorKind::CannotOpen, "Unable to locate entry point: GrannyConvertFileToRaw");
    if (runtime.convert(source.c_str(), destination.c_str()))
        return tarnwick::Error();
    const char* why = runtime.lastError ? runtime.lastError() : nullptr;
    if (!why || !*why)
        return tarnwick::Error(ErrorKind::Unsupported, "Unable to convert file: " + source).InFile(source);

    // A kind outside the list (a runtime built against another one) counts
    // as a refusal of the file.
    ErrorKind kind = ErrorKind::Unsupported;
    const int k = runtime.lastErrorKind ? runtime.lastErrorKind() : 0;
    if (k > static_cast<int>(ErrorKind::None) && k <= static_cast<int>(ErrorKind::Internal))
        kind = static_cast<ErrorKind>(k);
    if (const char* file = runtime.lastErrorFile ? runtime.lastErrorFile() : nullptr)
        place.file = file;
    if (const char* field = runtime.lastErrorField ? runtime.lastErrorField() : nullptr)
        place.field = field;
    if (const long long offset = runtime.lastErrorOffset ? runtime.lastErrorOffset() : -1; offset >= 0)
        place.offset = static_cast<std::uint64_t>(offset);
    if (const long long item = runtime.lastErrorItem ? runtime.lastErrorItem() : -1; item >= 0)
        place.item = static_cast<std::uint64_t>(item);
    tarnwick::Error error(kind, why, std::move(place));
    error.InFile(source);
    return error;
}

bool ConvertGrannyFile(const GrannyRuntime& runtime, const std::string& source, const std::string& destination,
                       std::string& error) {
    const tarnwick::Error e = ConvertGrannyFile(runtime, source, destination);
    if (e)
        return true;
    error = e.Describe();
    return false;
}

} // namespace NWN2
