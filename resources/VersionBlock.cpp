#include "resources/VersionBlock.h"

namespace tarnwick::resources {
namespace {

// Placed in its own section of the module file, where GetFileVersionInfo
// finds it, as the version resource of a Windows module.
__attribute__((section("tw_version"), used)) const char kVersionBlock[] =
    "TWVB\n"
    "\\VarFileInfo\\Translation=hex:0904b004\n"
    "\\StringFileInfo\\040904B0\\CompanyName=Tarnwick\n"
    "\\StringFileInfo\\040904B0\\FileDescription=Tarnwick plug-ins for NWN2 models\n"
    "\\StringFileInfo\\040904B0\\FileVersion=2, 0, 1, 0\n"
    "\\StringFileInfo\\040904B0\\InternalName=Tarnwick.dlu\n"
    "\\StringFileInfo\\040904B0\\OriginalFilename=Tarnwick.dlu\n"
    "\\StringFileInfo\\040904B0\\ProductName=Tarnwick\n"
    "\\StringFileInfo\\040904B0\\ProductVersion=2, 0, 1, 0\n";

} // namespace

const char* VersionBlockText() { return kVersionBlock; }

} // namespace tarnwick::resources
