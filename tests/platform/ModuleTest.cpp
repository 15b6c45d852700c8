// The module holding an address: the program or a shared library, by real
// path and by handle.
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace tarnwick::platform;
namespace fs = std::filesystem;

namespace {

int InThisProgram() { return 7; }

TEST(ModuleOf, ProgramAndLibraryByPathAndHandle) {
    const void* inProgram = reinterpret_cast<const void*>(&InThisProgram);
    const void* inLibrary = reinterpret_cast<const void*>(&LoadLibrary);
    const fs::path program = fs::canonical("/proc/self/exe");
    EXPECT_EQ(GetModuleFileName(nullptr), program);
    EXPECT_EQ(ModulePathOf(inProgram), program);

    // The platform library, loaded beside this program, by its real path.
    const fs::path library = ModulePathOf(inLibrary);
    EXPECT_EQ(library.filename(), "libtw_platform.so");
    EXPECT_EQ(library, fs::canonical(library));
    EXPECT_EQ(ModulePathOf(inLibrary), library);

    void* self = ::dlopen(nullptr, RTLD_NOW);
    void* programHandle = ModuleHandleOf(inProgram);
    EXPECT_EQ(programHandle, self);
    void* byPath = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(byPath, nullptr);
    void* libraryHandle = ModuleHandleOf(inLibrary);
    EXPECT_EQ(libraryHandle, byPath);
    EXPECT_NE(libraryHandle, self);
    for (void* h : {self, programHandle, byPath, libraryHandle})
        FreeLibrary(h);
}

} // namespace
