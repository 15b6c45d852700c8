/*
 * Loads the plug-in library, checks that it has the four entry points and hands its class
 * descriptors to the host. LoadPluginsIntoHost runs the sequence: configuration folder, Load, then
 * registration of the classes. Load returns an object only once the entry points are found, so the
 * accessors call through them without a null test. The module is not unloaded with the object, so
 * its code and static objects outlive it.
 */
#include "session/PluginLoader.h"

#include "session/UserConfig.h"
#include "host/Scene.h"
#include "platform/Module.h"

namespace fs = std::filesystem;

namespace tarnwick::app {

fs::path DefaultPluginLibrary() { return ProgramDir() / "Tarnwick.dlu"; }

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const fs::path& file, std::string* error) {
    auto fail = [error](std::string message) -> std::unique_ptr<PluginLibrary> {
        if (error)
            *error = std::move(message);
        return nullptr;
    };
    // The error_code overloads report trouble through ec instead of throwing; a path that cannot
    // be examined counts as not found.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return fail(file.string() +
                    ": plug-in library not found (the program loads it from its own folder: run tarnwick where "
                    "it was built or installed, or through a link to it, not a copy)");
    // A path without a folder would make dlopen search the library path.
    const fs::path full = fs::absolute(file, ec);
    // If no absolute path can be made, the path is tried as it was given.
    void* handle = platform::LoadLibrary(ec ? file : full);
    if (!handle)
        return fail("cannot load the plug-in library " + file.string() + ": " + platform::LastModuleError());
    std::unique_ptr<PluginLibrary> lib(new PluginLibrary);
    lib->path_ = ec ? file : full;
    lib->handle_ = handle;
    lib->description_ = reinterpret_cast<DescriptionFn>(platform::GetProcAddress(handle, "LibDescription"));
    lib->numClasses_ = reinterpret_cast<NumClassesFn>(platform::GetProcAddress(handle, "LibNumberClasses"));
    lib->classDesc_ = reinterpret_cast<ClassDescFn>(platform::GetProcAddress(handle, "LibClassDesc"));
    lib->version_ = reinterpret_cast<VersionFn>(platform::GetProcAddress(handle, "LibVersion"));
    // A missing export drops lib here, but the module stays loaded, since the destructor does not
    // release the handle.
    for (auto [fn, name] : {std::pair<void*, const char*>{reinterpret_cast<void*>(lib->description_), "LibDescription"},
                            {reinterpret_cast<void*>(lib->numClasses_), "LibNumberClasses"},
                            {reinterpret_cast<void*>(lib->classDesc_), "LibClassDesc"},
                            {reinterpret_cast<void*>(lib->version_), "LibVersion"}})
        if (!fn)
            return fail(file.string() + " is not a plug-in library: it does not export " + name);
    return lib;
}

PluginLibrary::~PluginLibrary() {
    // The library's static objects registered themselves with the host (core
    // interfaces, parameter blocks); it stays loaded for the process's life,
    // as a plug-in library does in the 3D application.
}

std::string PluginLibrary::Description() const {
    const char* d = description_();
    // A null description becomes an empty string, because building a std::string from null is
    // undefined.
    return d ? d : "";
}

std::uint32_t PluginLibrary::Version() const { return version_(); }

int PluginLibrary::NumClasses() const {
    // A negative count is read as zero, so loops over the classes simply do not run.
    int n = numClasses_();
    return n < 0 ? 0 : n;
}

ClassDesc2* PluginLibrary::Class(int index) const {
    if (index < 0 || index >= NumClasses())
        return nullptr;
    return classDesc_(index);
}

ClassDesc2* PluginLibrary::FindClass(SClass_ID superClass, Class_ID classId) const {
    // A null descriptor is skipped, not taken as the end of the list.
    for (int i = 0; i < NumClasses(); ++i) {
        ClassDesc2* cd = Class(i);
        if (cd && cd->SuperClassID() == superClass && cd->ClassID() == classId)
            return cd;
    }
    return nullptr;
}

std::unique_ptr<PluginLibrary> LoadPluginsIntoHost(const fs::path& file, std::string* error) {
    SetHostPlugCfgDir(GetCOREInterface());
    auto lib = PluginLibrary::Load(file.empty() ? DefaultPluginLibrary() : file, error);
    if (!lib)
        return nullptr;
    for (int i = 0; i < lib->NumClasses(); ++i)
        if (ClassDesc2* cd = lib->Class(i))
            RegisterClassDesc(cd);
    return lib;
}

} // namespace tarnwick::app
