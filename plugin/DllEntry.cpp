#include "plugin/DllEntry.h"

#include "plugin/ClassDescs.h"
#include "common/Config.h"
#include "common/Library.h"
#include "common/ParamBlocks.h"
#include "plugin/ScriptInterfaces.h"

#include "platform/Module.h"
#include "platform/Profile.h"
#include "platform/Version.h"
#include "resources/VersionBlock.h"

#include "host/Dialog.h"
#include "host/Interface.h"

namespace fs = std::filesystem;

namespace {

void* hInstance = nullptr;
std::uint32_t sdkVersion = tarnwick::plugin::kDefaultSdkVersion;
ClassDesc2* classes[tarnwick::plugin::kMaxClasses] = {};
int classCount = 0;
bool controlsReady = false;

// The module's own file, where its version block is.
fs::path ModuleFile() {
    // Keeps the version block in whatever links the module.
    static const char* const block = tarnwick::resources::VersionBlockText();
    (void)block;
    return tarnwick::platform::ModulePathOf(reinterpret_cast<const void*>(&ModuleFile));
}

} // namespace

namespace tarnwick::plugin {

bool ControlsReady() { return controlsReady; }

void RunStartupConfiguration(const fs::path& configFile) {
    using platform::GetPrivateProfileInt;
    // What the plug-ins read of their library, handed down to them.
    tarnwick::common::SetLibraryContext({hInstance, configFile, ModuleFile()});
    auto version = static_cast<std::uint32_t>(
        GetPrivateProfileInt("System", "MaxSDKVersion", static_cast<std::int32_t>(sdkVersion), configFile));
    sdkVersion = version == 0 ? kDefaultSdkVersion : version;

    classCount = 0;
    for (auto*& c : classes)
        c = nullptr;
    auto add = [](ClassDesc2* desc) {
        if (classCount < kMaxClasses)
            classes[classCount++] = desc;
    };
    if (GetPrivateProfileInt("MDBImport", "Enable", 1, configFile))
        add(GetNWN2ImportDesc());
    if (GetPrivateProfileInt("MDBExport", "Enable", 1, configFile))
        add(GetNWN2ExportDesc());
    if (GetPrivateProfileInt("MDBUtility", "EnableWalkMesh", 1, configFile))
        add(GetWalkMeshModifierDesc());
    if (GetPrivateProfileInt("MDBUtility", "EnableMDBUtility", 1, configFile))
        add(GetMDBUtilityDesc());
}

} // namespace tarnwick::plugin

int DllMain(void* module, std::uint32_t reason, void*) {
    hInstance = module;
    tarnwick::common::SetLibraryContext({module, tarnwick::common::StartupConfigFile(), ModuleFile()});
    if (!controlsReady) {
        InitCustomControls(module);
        InitCommonControls();
        controlsReady = true;
    }
    if (reason == tarnwick::plugin::DLL_PROCESS_ATTACH) {
        // The library's static objects: descriptors with their parameter
        // blocks and accessors (which find the configuration file now), and
        // the script interfaces, which register with the host.
        GetNWN2ImportDesc();
        GetNWN2ExportDesc();
        GetWalkMeshModifierDesc();
        GetMDBUtilityDesc();
        TheNWN2ExportProp();
        TheNWN2ImportProp();
        tarnwick::plugin::RunStartupConfiguration(tarnwick::common::FindConfigFile(GetCOREInterface()));
    }
    return 1;
}

extern "C" {

const char* LibDescription() { return "Tarnwick"; }

int LibNumberClasses() { return classCount; }

ClassDesc2* LibClassDesc(int index) {
    if (index < 0 || index >= classCount)
        return nullptr;
    return classes[index];
}

std::uint32_t LibVersion() { return sdkVersion; }

} // extern "C"

namespace {

// Runs the module entry point when the module is loaded, as the host's
// loader would on Windows.
__attribute__((constructor)) void AttachOnLoad() {
    void* self = tarnwick::platform::ModuleHandleOf(reinterpret_cast<const void*>(&AttachOnLoad));
    // Only the handle's identity is kept: the module must stay unloadable.
    tarnwick::platform::FreeLibrary(self);
    DllMain(self, tarnwick::plugin::DLL_PROCESS_ATTACH, nullptr);
}

} // namespace
