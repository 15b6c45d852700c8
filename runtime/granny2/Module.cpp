// The exported entry points of the Granny runtime module (granny2.dll).
// GrannyConvertFileToRaw is the one call the Granny importer makes; the
// last-error calls let a caller that checks the result say why it failed:
// the message, the kind (a tarnwick::ErrorKind value) and the place.
#include <string>

#include "format/Error.h"
#include "runtime/granny2/GrannyConvert.h"

namespace {
// Per thread: conversions may run on several threads at once.
thread_local tarnwick::Error g_lastError;
}

extern "C" {

__attribute__((visibility("default"))) int GrannyConvertFileToRaw(const char* source, const char* destination) {
    g_lastError = tarnwick::Error();
    if (!source || !destination) {
        g_lastError = tarnwick::Error(tarnwick::ErrorKind::Internal, "no source or destination path");
        return 0;
    }
    g_lastError = tarnwick::granny2::ConvertFileToRaw(source, destination);
    return g_lastError.Ok() ? 1 : 0;
}

__attribute__((visibility("default"))) const char* GrannyConvertLastError() { return g_lastError.Message().c_str(); }

// The kind of the last failure as its tarnwick::ErrorKind value (0: none).
__attribute__((visibility("default"))) int GrannyConvertLastErrorKind() { return static_cast<int>(g_lastError.Kind()); }

// Its place: the file (empty when not known), the byte offset and the item
// (-1 when not known) and the field (empty when not known).
__attribute__((visibility("default"))) const char* GrannyConvertLastErrorFile() {
    return g_lastError.Place().file.c_str();
}
__attribute__((visibility("default"))) long long GrannyConvertLastErrorOffset() {
    const auto& offset = g_lastError.Place().offset;
    return offset ? static_cast<long long>(*offset) : -1;
}
__attribute__((visibility("default"))) long long GrannyConvertLastErrorItem() {
    const auto& item = g_lastError.Place().item;
    return item ? static_cast<long long>(*item) : -1;
}
__attribute__((visibility("default"))) const char* GrannyConvertLastErrorField() {
    return g_lastError.Place().field.c_str();
}

} // extern "C"
