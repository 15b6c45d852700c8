// Every model of the game-file corpus reads, writes back byte for byte, and
// dumps; skipped when the corpus is absent.
#include "format/DumpWriter.h"
#include "format/MDBFile.h"

#include "Bytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace NWN2;
using namespace tarnwick::test;

TEST(Corpus, EveryModelRoundTripsAndDumps) {
    TARNWICK_REQUIRE_CORPUS();
    auto files = CorpusFiles("mdb", ".mdb");
    auto skinned = CorpusFiles("skinned", ".mdb");
    files.insert(files.end(), skinned.begin(), skinned.end());
    ASSERT_FALSE(files.empty());
    std::map<std::string, int> kinds;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        std::vector<unsigned char> bytes = ReadAll(path);
        MDBFile file;
        ASSERT_TRUE(ReadFromMemory(bytes, file));
        for (auto& p : file.packets)
            ++kinds[p->type.str()];
        bool ok = false;
        ASSERT_EQ(WriteToMemory(file, &ok), bytes);
        EXPECT_TRUE(ok);
        std::string text;
        DumpWriter w(text);
        DumpMDBFile(w, file);
        EXPECT_TRUE(w.Good());
        EXPECT_EQ(text.compare(0, 4, file.packets.empty() ? "" : file.packets[0]->type.str()), 0);
    }
    // The corpus covers the packet kinds it is said to hold.
    for (const char* kind : {"RIGD", "SKIN", "COL2", "COL3", "WALK", "HOOK", "HAIR", "COLS"})
        EXPECT_GT(kinds[kind], 0) << kind;
}
