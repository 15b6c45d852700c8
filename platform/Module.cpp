#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwick::platform {
namespace {
// Kept per thread, so a thread sees just its own failures. A later successful load does not clear
// it.
thread_local std::string lastError;

// The program's file, read once: a run asks for it (and for the real paths
// of its modules) at every configuration lookup and module query, and each
// answer costs the kernel a walk of the path. The kernel gives it with
// every link resolved.
const fs::path& ProgramPath() {
    static const fs::path program = [] {
        char buffer[4096];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer)
            return fs::path(std::string(buffer, static_cast<std::size_t>(length)));
        std::error_code ec;
        fs::path p = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::path() : p;
    }();
    return program;
}

// The real path of a loaded module's file, by the name the loader lists it
// under; each name resolved once per run.
fs::path RealModulePath(const fs::path& listed) {
    static std::mutex mutex;
    static std::vector<std::pair<std::string, fs::path>> known;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [name, real] : known)
        if (name == listed.native())
            return real;
    // A module listed in the program's folder (a real path) that is no
    // link itself is at its real path: one lstat, where resolving the path
    // reads every folder of it as a link.
    struct stat status {};
    if (listed.is_absolute() && listed.parent_path() == ProgramPath().parent_path() &&
        ::lstat(listed.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        known.emplace_back(listed.native(), listed);
        return listed;
    }
    std::error_code ec;
    fs::path real = fs::weakly_canonical(listed, ec);
    if (ec)
        return listed;
    known.emplace_back(listed.native(), real);
    return real;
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
    return RealModulePath(p);
}

HMODULE ModuleHandleOf(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname)
        return nullptr;
    // The loader lists the program itself without a name.
    if (!map || !map->l_name || !*map->l_name)
        return ::dlopen(nullptr, RTLD_NOW);
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

std::string LastModuleError() { return lastError; }

} // namespace tarnwick::platform
