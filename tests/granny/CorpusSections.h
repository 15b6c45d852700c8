// The compressed sections of the corpus's Granny files (gr2/ and skinned/),
// as stored: for the Oodle1 tests and benchmarks. Empty without a corpus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

namespace tarnwick::test {

struct CompressedSection {
    std::string name;                 // "file section N"
    std::vector<std::uint8_t> stored; // the parameter blocks and the coded stream
    tarnwick::granny2::SectionInfo info;
};

inline std::vector<CompressedSection> CorpusCompressedSections() {
    std::vector<CompressedSection> out;
    auto files = CorpusFiles("gr2", ".gr2");
    for (const auto& f : CorpusFiles("skinned", ".gr2"))
        files.push_back(f);
    for (const auto& path : files) {
        auto bytes = ReadAll(path);
        std::vector<tarnwick::granny2::SectionInfo> table;
        std::string error;
        if (!Passed(tarnwick::granny2::ReadSectionTable(bytes.data(), bytes.size(), table), error))
            continue;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto& s = table[i];
            if (s.compression != 2 || s.size == 0 || std::uint64_t(s.dataOffset) + s.storedSize > bytes.size())
                continue;
            out.push_back(
                {path.filename().string() + " section " + std::to_string(i),
                 std::vector<std::uint8_t>(bytes.begin() + s.dataOffset, bytes.begin() + s.dataOffset + s.storedSize),
                 s});
        }
    }
    return out;
}

} // namespace tarnwick::test
