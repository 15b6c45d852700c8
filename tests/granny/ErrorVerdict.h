// A converter call's verdict as a bool with its message beside it, for the
// tests, fuzzers and benchmarks that compare verdicts or print the words.
#pragma once

#include <string>

#include "format/Error.h"

namespace tarnwick::test {

// True on success; `message` is the error's message (empty on success).
inline bool Passed(const tarnwick::Error& error, std::string& message) {
    message = error.Message();
    return error.Ok();
}

} // namespace tarnwick::test
