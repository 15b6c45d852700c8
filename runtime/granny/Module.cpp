// The exported entry points of the Granny runtime module (granny2.dll).
// GrannyConvertFileToRaw is the one call the Granny importer makes; the
// last-error call lets a caller that checks the result say why it failed.
#include <string>

#include "runtime/granny/GrannyConvert.h"

namespace {
// Per thread: conversions may run on several threads at once.
thread_local std::string g_lastError;
}

extern "C" {

__attribute__((visibility("default"))) int GrannyConvertFileToRaw(const char* source, const char* destination) {
    g_lastError.clear();
    if (!source || !destination) {
        g_lastError = "no source or destination path";
        return 0;
    }
    return tarnwick::granny2::ConvertFileToRaw(source, destination, g_lastError) ? 1 : 0;
}

__attribute__((visibility("default"))) const char* GrannyConvertLastError() { return g_lastError.c_str(); }

} // extern "C"
