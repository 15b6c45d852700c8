// The plug-in library's entry: the four exported functions the host calls,
// the start-up work done when the library is attached to the process and the
// registry of class descriptors, and the definitions of what the plug-ins read
// of their library (declared in common/Library.h: the module handle, the
// string-table lookup, the version text, the start-up configuration file).
//
// On this platform the module's entry point is run by the module's own
// load-time constructor (see DllEntry.cpp), with the reason
// DLL_PROCESS_ATTACH, before the host can call LibNumberClasses. A program
// that links the plug-in code statically (the tests) gets the same call when
// it starts.
#pragma once

#include "common/Library.h"

#include <cstdint>
#include <filesystem>
#include <string>

class ClassDesc2;

namespace tarnwick::plugin {

inline constexpr std::uint32_t kDefaultSdkVersion = 0x27101700; // release 10000, interface 23, revision 0
using common::kMaxClasses;

inline constexpr std::uint32_t DLL_PROCESS_DETACH = 0;
inline constexpr std::uint32_t DLL_PROCESS_ATTACH = 1;

// The start-up configuration: reads [System] MaxSDKVersion and the four
// enable keys of `configFile` (missing file: every default) and fills the
// class registry in the order importer, exporter, walk-mesh modifier,
// utility panel. Run once at attach; exposed so that tests can run it on a
// file of their own.
void RunStartupConfiguration(const std::filesystem::path& configFile);

// Whether the host's custom controls were initialised.
bool ControlsReady();

} // namespace tarnwick::plugin

// The module entry point: stores the handle, initialises the controls on the
// first call and runs the start-up configuration on DLL_PROCESS_ATTACH.
int DllMain(void* module, std::uint32_t reason, void* reserved);

// The exported entry points (C linkage, visible from the module).
extern "C" {
__attribute__((visibility("default"))) const char* LibDescription();
__attribute__((visibility("default"))) int LibNumberClasses();
// Null for an index outside [0, LibNumberClasses()).
__attribute__((visibility("default"))) ClassDesc2* LibClassDesc(int index);
__attribute__((visibility("default"))) std::uint32_t LibVersion();
// Optional, for hosts that run one job per process: opens a batch of the
// configuration writes (see ConfigWriteBatch) that the host closes, and so
// writes, when its job ends, so that options it sets before a run reach the
// file in the run's one write.
__attribute__((visibility("default"))) void* LibOpenConfigBatch();
__attribute__((visibility("default"))) void LibCloseConfigBatch(void* batch);
// Optional: while the scope it opens lives, option values set go to this
// process only, not to the configuration file (see RunOnlyWrites), as a
// command line's --set options do.
__attribute__((visibility("default"))) void* LibOpenRunOnlyWrites();
__attribute__((visibility("default"))) void LibCloseRunOnlyWrites(void* scope);
}
