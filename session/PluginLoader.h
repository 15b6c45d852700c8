// The host's side of the plug-in library: loads "Tarnwick.dlu" at run time
// and finds its plug-ins through the four exported entry points, as the 3D
// application does with a plug-in library.
//
// Before loading, the host's core interface must exist (an active scene) and
// should have its plug-in configuration folder set (SetHostPlugCfgDir), since
// the library looks for its configuration file while it is being loaded.
#pragma once

#include "host/ClassDesc.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::app {

// Tarnwick.dlu beside the program.
std::filesystem::path DefaultPluginLibrary();

class PluginLibrary {
public:
    // Loads the library and looks up its entry points; null with a message
    // in *error when the file cannot be loaded or lacks an entry point.
    static std::unique_ptr<PluginLibrary> Load(const std::filesystem::path& file, std::string* error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Description() const;
    std::uint32_t Version() const;
    int NumClasses() const;
    // Null outside [0, NumClasses()).
    ClassDesc2* Class(int index) const;
    // The first registered class with these ids, or null.
    ClassDesc2* FindClass(SClass_ID superClass, Class_ID classId) const;

private:
    PluginLibrary() = default;
    using DescriptionFn = const char* (*)();
    using NumClassesFn = int (*)();
    using ClassDescFn = ClassDesc2* (*)(int);
    using VersionFn = std::uint32_t (*)();

    std::filesystem::path path_;
    void* handle_ = nullptr;
    DescriptionFn description_ = nullptr;
    NumClassesFn numClasses_ = nullptr;
    ClassDescFn classDesc_ = nullptr;
    VersionFn version_ = nullptr;
};

// Loads the plug-in library into the running host, as the program's
// commands need it: gives the active scene's core interface the per-user
// plug-in configuration folder (unless it has one), loads `file` (empty:
// DefaultPluginLibrary()) and registers every class it offers with the host
// (RegisterClassDesc), so CreateInstance can make them. Null with a message
// in *error when the library cannot be loaded.
std::unique_ptr<PluginLibrary> LoadPluginsIntoHost(const std::filesystem::path& file, std::string* error);

} // namespace tarnwick::app
