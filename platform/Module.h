// Module handles and run-time loading (dlopen/dlsym) under the names the
// plug-ins use. An HMODULE is the handle dlopen gives; HINSTANCE is the
// same, as on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace tarnwick::platform {

using HMODULE = void*;
using HINSTANCE = HMODULE;

// Loads a module (RTLD_NOW); null on failure, with the reason in
// LastModuleError().
HMODULE LoadLibrary(const std::filesystem::path& file);

// The handle of a module already loaded in the process (matched by its path,
// or by file name for a module dlopen finds by name), else null. Does not
// load anything.
HMODULE GetModuleHandle(const std::filesystem::path& file);

// The address of an exported symbol, or null.
void* GetProcAddress(HMODULE module, const char* name);

// Releases a handle from LoadLibrary or GetModuleHandle.
void FreeLibrary(HMODULE module);

// The path of a loaded module; the program's own path for a null handle.
// Empty when it cannot be found.
std::filesystem::path GetModuleFileName(HMODULE module);

// The path of the module (program or shared library) holding `address`.
std::filesystem::path ModulePathOf(const void* address);

// A handle of the module holding `address` (taken with RTLD_NOLOAD, so the
// module's reference count is raised; release it with FreeLibrary).
HMODULE ModuleHandleOf(const void* address);

// The text of the last failure of LoadLibrary.
std::string LastModuleError();

} // namespace tarnwick::platform
