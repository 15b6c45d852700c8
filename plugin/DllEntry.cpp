#include "plugin/DllEntry.h"

#include "plugin/ClassDescs.h"
#include "common/Config.h"
#include "common/ParamBlocks.h"
#include "plugin/ScriptInterfaces.h"

#include "platform/Module.h"
#include "platform/Profile.h"
#include "platform/Version.h"
#include "resources/StringTable.h"
#include "resources/VersionBlock.h"

#include "host/Dialog.h"
#include "host/Interface.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

void* hInstance = nullptr;
std::uint32_t sdkVersion = tarnwick::plugin::kDefaultSdkVersion;
ClassDesc2* classes[tarnwick::plugin::kMaxClasses] = {};
int classCount = 0;
bool controlsReady = false;
// Per thread, so that plug-ins running side by side keep their texts.
thread_local char stringBuffer[tarnwick::common::kStringBufferSize] = {};
// Function-local so that it is ready whenever the load-time entry runs.
fs::path& StartupConfig() {
    static fs::path file;
    return file;
}

} // namespace

namespace tarnwick::common {

void* LibraryInstance() { return hInstance; }
const fs::path& StartupConfigFile() { return StartupConfig(); }

} // namespace tarnwick::common

namespace tarnwick::plugin {

bool ControlsReady() { return controlsReady; }

void RunStartupConfiguration(const fs::path& configFile) {
    using platform::GetPrivateProfileInt;
    StartupConfig() = configFile;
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

const char* GetString(int id) {
    if (!hInstance)
        return nullptr;
    const char* text = tarnwick::resources::FindStringResource(id);
    if (!text)
        return nullptr;
    std::strncpy(stringBuffer, text, sizeof stringBuffer - 1);
    stringBuffer[sizeof stringBuffer - 1] = '\0';
    return stringBuffer;
}

std::string GetVersionText(const char* path) {
    // Keeps the version block in whatever links this code.
    static const char* const block = tarnwick::resources::VersionBlockText();
    (void)block;
    fs::path file =
        path ? fs::path(path) : tarnwick::platform::ModulePathOf(reinterpret_cast<const void*>(&GetVersionText));
    if (file.empty())
        return {};
    return tarnwick::platform::GetFileVersionText(file);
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

void* LibOpenConfigBatch() { return new tarnwick::common::ConfigWriteBatch(); }

void LibCloseConfigBatch(void* batch) { delete static_cast<tarnwick::common::ConfigWriteBatch*>(batch); }

void* LibOpenRunOnlyWrites() { return new tarnwick::common::RunOnlyWrites(); }

void LibCloseRunOnlyWrites(void* scope) { delete static_cast<tarnwick::common::RunOnlyWrites*>(scope); }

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
