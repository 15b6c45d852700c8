/*
 * Maps module handles onto the dynamic loader and finds the file behind a handle or an address.
 * The path functions fall back to the program's own path when the loader gives no usable name.
 * Handles taken from dlopen here, even for a module already loaded, each hold a reference that
 * FreeLibrary gives back.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>

namespace fs = std::filesystem;

namespace tarnwick::platform {
namespace {
// Kept per thread, so a thread sees just its own failures. A later successful load does not clear
// it.
thread_local std::string lastError;

fs::path ProgramPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}
} // namespace

HMODULE LoadLibrary(const fs::path& file) {
    ::dlerror();
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        lastError = e ? e : "cannot load " + file.string();
    }
    return h;
}

HMODULE GetModuleHandle(const fs::path& file) {
    if (file.empty())
        return nullptr;
    return ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name)
        return nullptr;
    return ::dlsym(module, name);
}

void FreeLibrary(HMODULE module) {
    if (module)
        ::dlclose(module);
}

fs::path GetModuleFileName(HMODULE module) {
    if (!module)
        return ProgramPath();
    struct link_map* map = nullptr;
    // The loader lists the main program with an empty name, so its handle ends up at ProgramPath
    // too.
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return ProgramPath();
    std::error_code ec;
    fs::path p = fs::absolute(map->l_name, ec);
    return ec ? fs::path(map->l_name) : p;
}

fs::path ModulePathOf(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return ProgramPath();
    // The program itself is listed under the name it was started by (perhaps
    // without a folder); shared libraries under the path they were loaded by.
    fs::path p(info.dli_fname);
    if (!p.has_parent_path())
        return ProgramPath();
    std::error_code ec;
    fs::path real = fs::weakly_canonical(p, ec);
    return ec ? p : real;
}

HMODULE ModuleHandleOf(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    std::error_code ec;
    // Resolved the same way as the result of ModulePathOf, since the comparison below would fail
    // on a path that still holds links.
    fs::path program = fs::weakly_canonical(ProgramPath(), ec);
    // A null file name is how dlopen is asked for the main program.
    if (ModulePathOf(address) == program)
        return ::dlopen(nullptr, RTLD_NOW);
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

std::string LastModuleError() { return lastError; }

} // namespace tarnwick::platform
