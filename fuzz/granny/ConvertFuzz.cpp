// Any bytes as a Granny file: the converter either refuses them with a
// message or produces an image of the expected shape.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image;
    std::string error;
    bool ok = Passed(tarnwick::granny2::ConvertToRaw(data, size, image), error);
    if (ok && image.size() % 4 != 0)
        std::abort(); // the root and every section are padded to 4 bytes
    if (!ok && (!image.empty() || error.empty()))
        std::abort(); // a failure must leave no image and say why
    return 0;
}
