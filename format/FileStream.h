// FileStream: the binary file wrapper under every reader and writer of the
// game's files. A file is opened for reading or for writing; fields move one
// at a time through a 32768-byte buffer, so a read or write of a few bytes
// is a bounds check and a copy.
//
// Besides files, a stream can read from a block of memory the caller keeps
// alive (OpenMemory) or write into memory (OpenMemoryWrite); the readers
// cannot tell the difference.
#pragma once

#include "format/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace NWN2 {
class MDBFile;
}

#if defined(__GNUC__) || defined(__clang__)
#define TARNWICK_INLINE inline __attribute__((always_inline))
#else
#define TARNWICK_INLINE inline
#endif

// What one read through a stream may still take, for readers that follow
// references inside the data (the Granny reader): the nesting depth, the
// work done and the memory taken so far, with their limits. The reader that
// starts a read sets it on the stream (SetBudget) for the read's length.
struct ReadBudget {
    int depth = 0;
    std::uint64_t work = 0, workLimit = 0;
    std::uint64_t memory = 0, memoryLimit = 0;
    // A lighter read: the bulk data a reader can leave out (the Granny
    // reader's animation curves) is not read, only what tells what it is.
    bool outline = false;
};

class FileStream {
public:
    static constexpr size_t BufferSize = 32768;

    FileStream();
    // Opens at once; a path that cannot be opened raises
    // "Unable to open file: %s" as a std::runtime_error.
    FileStream(const char* path, bool forReading);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Closes a file still open, then opens `path` in binary mode; a null path
    // binds the stream to standard input (reading) or standard output
    // (writing). Raises "Unable to open file: %s" when the path cannot be
    // opened; the stream then holds no file.
    void Open(const char* path, bool forReading);
    // Reads or writes the open file `fd` from where it stands; the caller
    // keeps `fd` (the stream uses a duplicate, closed by Close). Raises
    // "Unable to open file: %s" naming `name` when it cannot.
    void OpenDescriptor(int fd, bool forReading, const char* name = "(descriptor)");
    // Reads `size` bytes at `data` (not copied; must outlive the stream);
    // `name`, when given, names the data in failures as a path would.
    void OpenMemory(const void* data, size_t size, const char* name = nullptr);
    // Writes into memory; WrittenBytes() gives the bytes once flushed.
    void OpenMemoryWrite();
    const std::vector<unsigned char>& WrittenBytes();

    // Closes the file (flushing what is buffered) and returns the runtime
    // library's close result; 0 when nothing was open.
    int Close();
    bool IsOpen() const { return mode_ != Mode::None; }
    bool IsReading() const { return mode_ == Mode::ReadFile || mode_ == Mode::ReadMemory; }

    // Reads `count` items of `size` bytes; returns the number of whole items.
    TARNWICK_INLINE unsigned Read(void* buffer, size_t size, size_t count) {
        size_t bytes = size * count;
        // bytes - 1 sends empty reads to the slow path (and never copies
        // from a null buffer).
        if (bytes - 1 < end_ - rpos_) {
            std::memcpy(buffer, rbuf_ + rpos_, bytes);
            rpos_ += bytes;
            return static_cast<unsigned>(count);
        }
        return ReadSlow(buffer, size, count);
    }

    // Writes `count` items of `size` bytes; returns the number of whole items.
    TARNWICK_INLINE unsigned Write(const void* buffer, size_t size, size_t count) {
        size_t bytes = size * count;
        if (bytes - 1 < wcap_ - wpos_) {
            std::memcpy(buffer_.get() + wpos_, buffer, bytes);
            wpos_ += bytes;
            return static_cast<unsigned>(count);
        }
        return WriteSlow(buffer, size, count);
    }

    // One whole field of a size known when compiling: the copy is a few
    // moves. True only when all of it moved.
    template <typename T>
    [[nodiscard]] TARNWICK_INLINE bool Get(T& value) {
        if (sizeof(T) <= end_ - rpos_) {
            std::memcpy(&value, rbuf_ + rpos_, sizeof(T));
            rpos_ += sizeof(T);
            return true;
        }
        return ReadSlow(&value, sizeof(T), 1) == 1;
    }
    template <typename T>
    [[nodiscard]] TARNWICK_INLINE bool Put(const T& value) {
        if (sizeof(T) <= wcap_ - wpos_) {
            std::memcpy(buffer_.get() + wpos_, &value, sizeof(T));
            wpos_ += sizeof(T);
            return true;
        }
        return WriteSlow(&value, sizeof(T), 1) == 1;
    }

    // Writes the characters of the string without its terminator; returns
    // the number written, or -1 on failure.
    int WriteText(const char* text);

    // origin: 0 start, 1 current position, 2 end. Returns 0 on success.
    int Seek(int origin, long offset);
    long Tell() const { return static_cast<long>(base_ + rpos_ + wpos_); }
    // Size of the open file in bytes; -1 when it cannot be known (a pipe).
    long Size();
    // Bytes between the position and the end; -1 when the size is unknown.
    long Remaining();
    // Whether `count` items of at least `itemSize` bytes each can still
    // follow in the stream. True when the size is unknown (the caller then
    // grows its lists as items arrive instead of trusting the count). False
    // records a CountTooLarge failure.
    [[nodiscard]] bool CanHold(uint64_t count, uint64_t itemSize);
    bool SizeKnown() { return Size() >= 0; }

    // The container being read or written through this stream (not owned;
    // null until the container code sets it); packet code consults its
    // version.
    const NWN2::MDBFile* Container() const { return container_; }
    void SetContainer(const NWN2::MDBFile* container) { container_ = container; }

    // The first failure since the stream was opened or ClearError() was
    // called: a short read or write, a count the bytes left cannot hold, or
    // what a reader reported through Fail(). It names the byte offset where
    // it happened and the field set by SetField at the time, so a reader
    // whose result is a bool still tells what failed and where. Closing
    // keeps it, so the failure of a Close can be told.
    const tarnwick::Error& LastError() const { return error_; }
    void ClearError() { error_ = tarnwick::Error(); }
    // Records a failure of `kind` at the current position and field, unless
    // one is recorded already. Returns false, for `return s.Fail(...)`.
    bool Fail(tarnwick::ErrorKind kind, std::string message);
    // Names the field the reader or writer is at; `field` must be a string
    // of static storage. Returns true, for use inside a chain of reads.
    bool SetField(const char* field) {
        field_ = field;
        return true;
    }
    // The recorded failure happened in field `field` (static storage), when
    // the failing code named none.
    void NoteField(const char* field) {
        if (error_.Failed() && error_.Place().field.empty())
            error_.Place().field = field;
    }
    // The recorded failure happened in item `index` of a list.
    void NoteItem(uint64_t index) {
        if (error_.Failed() && !error_.Place().item)
            error_.Place().item = index;
    }
    // The budget of the read under way, or null; not owned.
    ReadBudget* Budget() const { return budget_; }
    void SetBudget(ReadBudget* budget) { budget_ = budget; }

    // The path the stream was opened on; empty for memory and descriptors
    // without a name.
    const std::string& Name() const { return name_; }

    // The open runtime-library file, or null (memory streams have none).
    std::FILE* file = nullptr;

private:
    enum class Mode { None, ReadFile, WriteFile, ReadMemory, WriteMemory };

    unsigned ReadSlow(void* buffer, size_t size, size_t count);
    unsigned WriteSlow(const void* buffer, size_t size, size_t count);
    void Attach(std::FILE* opened, bool owns, bool forReading);
    bool Refill();
    bool Flush();
    void StoreMemory(const void* bytes, size_t length);
    void Reset();

    Mode mode_ = Mode::None;
    bool ownsFile_ = false;
    bool failed_ = false;                     // a write to the file failed
    const unsigned char* rbuf_ = nullptr;     // reading: buffer or caller's memory
    std::unique_ptr<unsigned char[]> buffer_; // file reading and all writing
    // Reading: rbuf_[rpos_, end_) is what is left of the buffer. Writing:
    // buffer_[0, wpos_) waits to be flushed, wcap_ is its capacity. The other
    // direction's pair stays 0 so its fast path always falls through.
    size_t rpos_ = 0, end_ = 0;
    size_t wpos_ = 0, wcap_ = 0;
    uint64_t base_ = 0;                 // file offset of the buffer's first byte
    long size_ = -1;                    // reading: file size, -1 unknown
    uint64_t extent_ = 0;               // writing: furthest byte written
    std::vector<unsigned char> memory_; // memory writing
    const NWN2::MDBFile* container_ = nullptr;
    ReadBudget* budget_ = nullptr;
    const char* field_ = nullptr; // the field being read or written
    tarnwick::Error error_;       // the first failure
    std::string name_;            // the path opened
};
