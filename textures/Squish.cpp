/*
 * Opens libsquish by its soname on the first call and looks up three functions by their C++ names;
 * the outcome, function table or error text, is kept in a static that answers later calls.
 */
#include "textures/Squish.h"

#include "platform/Module.h"

#include <type_traits>

namespace tarnwick::app {

const SquishFunctions* Squish(std::string& why) {
    struct Loaded {
        SquishFunctions functions;
        std::string error;
        bool ok = false;
    };
    // Initialised once even when threads call together. A failure is kept too, so loading is not
    // tried again.
    static const Loaded loaded = [] {
        Loaded l;
        platform::HMODULE library = platform::LoadLibrary(TARNWICK_SQUISH_SONAME);
        if (!library) {
            l.error = "cannot load " TARNWICK_SQUISH_SONAME " (" + platform::LastModuleError() + ")";
            return l;
        }
        // The C++ names of the functions squish.h declares.
        auto find = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(platform::GetProcAddress(library, name));
            // Only the first missing name is reported, but one is enough to refuse the whole
            // table.
            if (!function && l.error.empty())
                l.error = TARNWICK_SQUISH_SONAME " has no " + std::string(name);
        };
        find(l.functions.decompress, "_ZN6squish10DecompressEPhPKvi");
        find(l.functions.compressMasked, "_ZN6squish14CompressMaskedEPKhiPviPf");
        find(l.functions.storageRequirements, "_ZN6squish22GetStorageRequirementsEiii");
        l.ok = l.error.empty();
        return l;
    }();
    if (!loaded.ok) {
        why = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

} // namespace tarnwick::app
