// The fast Oodle1 decoder against the reference one written from the format
// notes. The input is a Granny file, whose compressed sections are decoded by
// both; an input that is not one is taken as a section's stored bytes, with
// the sizes made from its first bytes. Any difference in verdict, or in
// output when both succeed, aborts (each decoder words its failures its own
// way).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/granny/Oodle1Reference.h"
#include "runtime/granny2/GrannyConvert.h"
#include "runtime/granny2/Oodle1.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

namespace {

void Compare(const std::uint8_t* stored, std::size_t storedSize, std::uint32_t size, std::uint32_t stop1,
             std::uint32_t stop2) {
    std::vector<std::uint8_t> fast(size), reference(size);
    std::string fastError, referenceError;
    bool fastOk =
        Passed(tarnwick::granny2::Oodle1Decompress(stored, storedSize, fast.data(), size, stop1, stop2), fastError);
    bool referenceOk = tarnwick::test::ReferenceOodle1Decompress(stored, storedSize, reference.data(), size, stop1,
                                                                 stop2, referenceError);
    if (fastOk != referenceOk || (fastOk && fast != reference))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<tarnwick::granny2::SectionInfo> sections;
    std::string error;
    if (Passed(tarnwick::granny2::ReadSectionTable(data, size, sections), error)) {
        for (const auto& s : sections) {
            // Sizes as the converter would accept them.
            if (s.compression != 2 || std::uint64_t(s.dataOffset) + s.storedSize > size || s.size > (1u << 22))
                continue;
            Compare(data + s.dataOffset, s.storedSize, s.size, s.stop1, s.stop2);
        }
        return 0;
    }
    if (size < 8)
        return 0;
    std::uint32_t out = (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8) * 4u;
    std::uint32_t stop1 = std::uint32_t(data[2]) * out / 255u;
    std::uint32_t stop2 = stop1 + std::uint32_t(data[3]) * (out - stop1) / 255u;
    Compare(data + 4, size - 4, out, stop1, stop2);
    return 0;
}
