// The plug-in library's entry: the four exported functions the host calls,
// the start-up work done when the library is attached to the process and the
// registry of class descriptors. At start-up it hands the plug-ins what they
// read of their library (common/Library.h: the module handle, the start-up
// configuration file, the module's own file for its version).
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
}
