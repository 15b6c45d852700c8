// The buffered stream: opening, field reads and writes across buffer
// boundaries, seeking, sizes, memory streams.
#include "format/FileStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

using namespace tarnwick::test;

// Catches the exception by hand instead of using EXPECT_THROW because the message, which must
// include the path, is compared too.
TEST(FileStream, OpenMissingPathRaisesUnableToOpenWithThePath) {
    ScratchDir dir;
    std::string path = (dir / "missing.mdb").string();
    FileStream stream;
    try {
        stream.Open(path.c_str(), true);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file: " + path);
    }
    // A failed Open leaves the stream closed with a null file pointer.
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.file, nullptr);
    EXPECT_THROW(FileStream(path.c_str(), true), std::runtime_error);
}

// Opening b without closing a first must switch the stream over completely: the size becomes 2 and
// the first byte read is 9. A second Close does nothing and still returns 0, and reading a closed
// stream yields 0 items.
TEST(FileStream, CloseTwiceReturnsZeroAndReopenClosesTheFirstFile) {
    ScratchDir dir;
    WriteAll(dir / "a", {1, 2, 3});
    WriteAll(dir / "b", {9, 8});
    FileStream stream((dir / "a").string().c_str(), true);
    EXPECT_EQ(stream.Size(), 3);
    stream.Open((dir / "b").string().c_str(), true);
    EXPECT_EQ(stream.Size(), 2);
    unsigned char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1, 1), 1u);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Read(&byte, 1, 1), 0u);
}

// Writes 100000 bytes in fields of sizes cycling 1..13 and reads them back the
// same way, so fields straddle every buffer boundary; done for a file and for
// memory.
TEST(FileStream, FieldsAcrossBufferBoundariesRoundTrip) {
    // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the sequence slowly, so a
    // block read from the wrong multiple of 256 does not match.
    std::vector<unsigned char> pattern(100000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7 + i / 251);
    ScratchDir dir;
    std::string path = (dir / "fields.bin").string();
    for (bool toMemory : {false, true}) {
        SCOPED_TRACE(toMemory ? "memory" : "file");
        FileStream out;
        if (toMemory)
            out.OpenMemoryWrite();
        else
            out.Open(path.c_str(), false);
        size_t at = 0, step = 1;
        while (at < pattern.size()) {
            // The last field is cut to what is left of the pattern.
            size_t n = std::min(step, pattern.size() - at);
            ASSERT_EQ(out.Write(pattern.data() + at, n, 1), 1u);
            at += n;
            // Goes from 1 up to 13 and back to 1, since 13 % 13 + 1 is 1.
            step = step % 13 + 1;
        }
        // One write larger than the buffer goes straight through.
        std::vector<unsigned char> big(FileStream::BufferSize * 2 + 5, 0xAB);
        ASSERT_EQ(out.Write(big.data(), big.size(), 1), 1u);
        // Tell counts all bytes accepted so far, including those that may still sit in the buffer.
        EXPECT_EQ(out.Tell(), static_cast<long>(pattern.size() + big.size()));
        std::vector<unsigned char> all = pattern;
        all.insert(all.end(), big.begin(), big.end());
        // Memory output is copied while the stream is still open. The file is read only after
        // Close, because buffered bytes need not have reached it before.
        std::vector<unsigned char> written = toMemory ? out.WrittenBytes() : std::vector<unsigned char>{};
        ASSERT_EQ(out.Close(), 0);
        if (!toMemory)
            written = ReadAll(path);
        ASSERT_EQ(written, all);

        FileStream in;
        if (toMemory)
            in.OpenMemory(written.data(), written.size());
        else
            in.Open(path.c_str(), true);
        EXPECT_EQ(in.Size(), static_cast<long>(all.size()));
        std::vector<unsigned char> back(all.size());
        at = 0;
        step = 1;
        while (at < pattern.size()) {
            size_t n = std::min(step, pattern.size() - at);
            ASSERT_EQ(in.Read(back.data() + at, n, 1), 1u) << "at " << at;
            at += n;
            step = step % 13 + 1;
        }
        // Reads more than two buffers' worth in one call, starting wherever the small fields left
        // off.
        ASSERT_EQ(in.Read(back.data() + at, big.size(), 1), 1u);
        EXPECT_EQ(back, all);
        unsigned char extra;
        EXPECT_EQ(in.Read(&extra, 1, 1), 0u) << "read past the end";
    }
}

// Read returns the number of complete items, like fread, so callers must compare it with the count
// they asked for.
TEST(FileStream, ShortReadReturnsWholeItemsOnly) {
    std::vector<unsigned char> bytes(10, 1);
    FileStream in;
    in.OpenMemory(bytes.data(), bytes.size());
    uint32_t values[4];
    EXPECT_EQ(in.Read(values, 4, 4), 2u); // 10 bytes hold two whole items
    in.Seek(0, 8);
    EXPECT_EQ(in.Read(values, 4, 1), 0u); // two bytes left: not a field
}

// Runs the same steps on a file and on memory, which must agree. The first argument of Seek is the
// origin: 0 for the start, 1 for the current position, 2 for the end.
TEST(FileStream, SeekTellAndRemaining) {
    ScratchDir dir;
    std::vector<unsigned char> bytes(70000);
    // The values wrap at 256, so the byte at position p is p modulo 256: 64 at 40000 and 111 at
    // 69999.
    std::iota(bytes.begin(), bytes.end(), 0);
    WriteAll(dir / "s", bytes);
    FileStream file((dir / "s").string().c_str(), true);
    FileStream memory;
    memory.OpenMemory(bytes.data(), bytes.size());
    for (FileStream* s : {&file, &memory}) {
        unsigned char b = 0;
        EXPECT_EQ(s->Seek(0, 40000), 0);
        EXPECT_EQ(s->Tell(), 40000);
        ASSERT_EQ(s->Read(&b, 1, 1), 1u);
        EXPECT_EQ(b, static_cast<unsigned char>(40000));
        // The one-byte read moved the position to 40001, so going back two lands on 39999.
        EXPECT_EQ(s->Seek(1, -2), 0);
        EXPECT_EQ(s->Tell(), 39999);
        EXPECT_EQ(s->Seek(2, -1), 0);
        ASSERT_EQ(s->Read(&b, 1, 1), 1u);
        EXPECT_EQ(b, static_cast<unsigned char>(69999));
        EXPECT_EQ(s->Remaining(), 0);
        // A target before the start is refused with a nonzero result.
        EXPECT_NE(s->Seek(0, -1), 0);
        // Past the end: the seek succeeds, the read there fails.
        EXPECT_EQ(s->Seek(0, 80000), 0);
        EXPECT_EQ(s->Tell(), 80000);
        EXPECT_EQ(s->Read(&b, 1, 1), 0u);
        EXPECT_FALSE(s->CanHold(1, 1));
        // At position 10 of 70000 bytes exactly 69990 remain, so one item more no longer fits.
        EXPECT_EQ(s->Seek(0, 10), 0);
        EXPECT_TRUE(s->CanHold(69990, 1));
        EXPECT_FALSE(s->CanHold(69991, 1));
        // A huge count times the item size, as a damaged file could ask for, must be rejected too.
        EXPECT_FALSE(s->CanHold(0xffffffffull, 60));
    }
}

// WriteText returns the number of characters written, without a terminator, and Size reports the
// four bytes while the file is still open for writing.
TEST(FileStream, WriteTextAndSizeOfWrittenFile) {
    ScratchDir dir;
    std::string path = (dir / "t").string();
    FileStream out(path.c_str(), false);
    EXPECT_EQ(out.WriteText("NWN2"), 4);
    EXPECT_EQ(out.WriteText(""), 0);
    EXPECT_EQ(out.Size(), 4);
    EXPECT_EQ(out.Close(), 0);
    EXPECT_EQ(ReadText(path), "NWN2");
}

// Using a stream against its direction is reported as 0 items, not by an exception.
TEST(FileStream, WrongDirectionFails) {
    std::vector<unsigned char> bytes(4, 0);
    FileStream in;
    in.OpenMemory(bytes.data(), bytes.size());
    EXPECT_EQ(in.Write(bytes.data(), 1, 1), 0u);
    FileStream out;
    out.OpenMemoryWrite();
    EXPECT_EQ(out.Read(bytes.data(), 1, 1), 0u);
}
