/*
 * Moves bytes between a caller and a file, a descriptor or a block of memory through one buffer
 * window. The inline Read, Write, Get and Put serve what fits in that window; ReadSlow and
 * WriteSlow take over when it runs out, refilling or flushing it. The position is the sum of
 * base_, rpos_ and wpos_, so each step that empties or reloads the window must move base_ by the
 * same amount. Opening closes what was open before, and Close flushes, releases the file and
 * resets the state. Failures collect in error_, where the first one stays until it is cleared.
 */
#include "format/FileStream.h"

#include "format/FormatText.h"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

FileStream::FileStream() = default;

FileStream::FileStream(const char* path, bool forReading) { Open(path, forReading); }

// The result of Close is dropped here, so a caller who must know whether the last buffered bytes
// were written has to call Close itself.
FileStream::~FileStream() { Close(); }

// Leaves error_, buffer_ and memory_ alone: the failure can still be read after Close, the buffer
// is reused by the next open, and bytes written to memory stay available.
void FileStream::Reset() {
    mode_ = Mode::None;
    ownsFile_ = false;
    failed_ = false;
    file = nullptr;
    rbuf_ = nullptr;
    rpos_ = end_ = 0;
    wpos_ = wcap_ = 0;
    base_ = 0;
    size_ = -1;
    extent_ = 0;
    field_ = nullptr;
    name_.clear();
}

void FileStream::Open(const char* path, bool forReading) {
    Close();
    ClearError();
    std::FILE* opened = nullptr;
    bool owns = true;
    if (!path) {
        opened = forReading ? stdin : stdout;
        owns = false;
    } else {
        opened = std::fopen(path, forReading ? "rb" : "wb");
    }
    if (!opened) {
        tarnwick::ErrorPlace place;
        place.file = path ? path : "";
        throw tarnwick::RunError(tarnwick::ErrorKind::CannotOpen, FormatStdText("Unable to open file: %s", path),
                                 std::move(place));
    }
    Attach(opened, owns, forReading);
    name_ = path ? path : (forReading ? "(standard input)" : "(standard output)");
}

void FileStream::OpenDescriptor(int fd, bool forReading, const char* name) {
    Close();
    ClearError();
    // A duplicate shares its file position with the original, so reading or seeking here also
    // moves the caller's descriptor.
    const int copy = fd >= 0 ? ::dup(fd) : -1;
    std::FILE* opened = copy >= 0 ? ::fdopen(copy, forReading ? "rb" : "wb") : nullptr;
    if (!opened) {
        // Until fdopen succeeds no FILE owns the duplicate, so it has to be closed by hand.
        if (copy >= 0)
            ::close(copy);
        tarnwick::ErrorPlace place;
        place.file = name ? name : "";
        throw tarnwick::RunError(tarnwick::ErrorKind::CannotOpen, FormatStdText("Unable to open file: %s", name),
                                 std::move(place));
    }
    Attach(opened, true, forReading);
    name_ = name ? name : "";
}

void FileStream::Attach(std::FILE* opened, bool owns, bool forReading) {
    file = opened;
    ownsFile_ = owns;
    // The stream keeps its own 32768-byte buffer; the runtime library's
    // would only copy every byte a second time.
    if (owns)
        std::setvbuf(file, nullptr, _IONBF, 0);
    if (!buffer_)
        buffer_.reset(new unsigned char[BufferSize]);
    if (forReading) {
        mode_ = Mode::ReadFile;
        rbuf_ = buffer_.get();
        // The size of a regular file; a pipe has none.
        long here = std::ftell(file);
        // The position is put back after measuring, and base_ starts from it, so Tell counts from
        // the start of the file. A 100-byte file handed over at byte 40 gives size_ 100, base_ 40
        // and 60 bytes remaining.
        if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
            size_ = std::ftell(file);
            std::fseek(file, here, SEEK_SET);
            base_ = static_cast<uint64_t>(here);
        } else {
            size_ = -1;
            std::clearerr(file);
        }
    } else {
        mode_ = Mode::WriteFile;
        wcap_ = BufferSize;
    }
}

void FileStream::OpenMemory(const void* data, size_t size, const char* name) {
    Close();
    ClearError();
    // The caller's whole block serves as the window, so end_ is its full size and Refill has
    // nothing to add.
    mode_ = Mode::ReadMemory;
    rbuf_ = static_cast<const unsigned char*>(data);
    end_ = size;
    size_ = static_cast<long>(size);
    if (name)
        name_ = name;
}

void FileStream::OpenMemoryWrite() {
    Close();
    ClearError();
    if (!buffer_)
        buffer_.reset(new unsigned char[BufferSize]);
    // Must come after Close, whose flush may still append the previous stream's bytes to memory_.
    memory_.clear();
    mode_ = Mode::WriteMemory;
    wcap_ = BufferSize;
}

// Works after Close too, since closing flushes into memory_ and keeps it. The reference is to the
// member itself, so later writes or another OpenMemoryWrite change what it shows.
const std::vector<unsigned char>& FileStream::WrittenBytes() {
    if (mode_ == Mode::WriteMemory)
        Flush();
    return memory_;
}

int FileStream::Close() {
    if (mode_ == Mode::None)
        return 0;
    int result = 0;
    if (mode_ == Mode::WriteFile || mode_ == Mode::WriteMemory) {
        if (!Flush())
            result = EOF;
    }
    if (file) {
        if (ownsFile_) {
            if (std::fclose(file) != 0)
                result = EOF;
        } else if (mode_ == Mode::WriteFile && std::fflush(file) != 0) {
            result = EOF;
        }
    }
    // A write that failed earlier still makes the close fail, even if the last flush went through.
    if (failed_)
        result = EOF;
    // Has to run before Reset, which clears the position and field that Fail records. An earlier
    // failure, such as a short write, is kept instead of this one.
    if (result != 0)
        Fail(tarnwick::ErrorKind::SystemError, "the file could not be closed");
    Reset();
    return result;
}

// Called once the window is used up (rpos_ equals end_), so moving base_ by end_ and zeroing both
// leaves Tell unchanged: base_ 0 with rpos_ 32768 becomes base_ 32768 with rpos_ 0.
bool FileStream::Refill() {
    if (mode_ != Mode::ReadFile)
        return false;
    base_ += end_;
    rpos_ = end_ = 0;
    size_t got = std::fread(buffer_.get(), 1, BufferSize, file);
    end_ = got;
    return got > 0;
}

bool FileStream::Fail(tarnwick::ErrorKind kind, std::string message) {
    if (error_.Ok()) {
        tarnwick::ErrorPlace place;
        place.offset = static_cast<uint64_t>(Tell());
        if (field_)
            place.field = field_;
        error_ = tarnwick::Error(kind, std::move(message), std::move(place));
    }
    return false;
}

// Takes what is left in the window, then refills until the request is met or the data ends. With 4
// bytes left, a 12-byte read copies 4, refills and copies 8.
unsigned FileStream::ReadSlow(void* buffer, size_t size, size_t count) {
    if (size == 0 || count == 0)
        return 0;
    if (!IsReading()) {
        Fail(tarnwick::ErrorKind::Internal, "the stream is not open for reading");
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t wanted = size * count;
    if (count != 0 && wanted / count != size) {
        Fail(tarnwick::ErrorKind::TooLarge, "a read of more bytes than memory can address");
        return 0; // the byte count itself overflows
    }
    const long at = Tell();
    size_t done = 0;
    while (done < wanted) {
        if (rpos_ == end_) {
            // Large reads go straight into the caller's storage.
            if (mode_ == Mode::ReadFile && wanted - done >= BufferSize) {
                // The spent window is counted into base_ first, then the bytes that bypass it. A
                // short fread ends the loop, and the shortfall is reported below.
                base_ += end_;
                rpos_ = end_ = 0;
                size_t got = std::fread(out + done, 1, wanted - done, file);
                base_ += got;
                done += got;
                break;
            }
            if (!Refill())
                break;
        }
        size_t take = std::min(wanted - done, end_ - rpos_);
        std::memcpy(out + done, rbuf_ + rpos_, take);
        rpos_ += take;
        done += take;
    }
    // The check for an earlier failure also protects its offset, which the assignment below would
    // otherwise overwrite.
    if (done < wanted && error_.Ok()) {
        // The place is where the field starts, not where the data ran out.
        const long after = Tell();
        Fail(tarnwick::ErrorKind::Truncated,
             FormatStdText("the data ends inside a field of %llu bytes, %llu bytes into it",
                           static_cast<unsigned long long>(wanted), static_cast<unsigned long long>(done)));
        error_.Place().offset = static_cast<uint64_t>(at >= 0 ? at : after);
    }
    // Only whole items count: 10 bytes read of three 4-byte items returns 2, though the 2 odd
    // bytes are already in the caller's buffer and the position has passed them.
    return static_cast<unsigned>(done / size);
}

void FileStream::StoreMemory(const void* bytes, size_t length) {
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    size_t at = static_cast<size_t>(base_);
    if (at > memory_.size())
        memory_.resize(at); // a seek past the end leaves zeros, as a file would
    // Bytes that fall on existing data replace it and the rest are appended. With 10 bytes stored,
    // 5 bytes written at 8 overwrite 2 and append 3, leaving base_ at 13.
    size_t overlap = std::min(length, memory_.size() - at);
    if (overlap > 0)
        std::memcpy(memory_.data() + at, from, overlap);
    memory_.insert(memory_.end(), from + overlap, from + length);
    base_ += length;
}

bool FileStream::Flush() {
    // With nothing pending, the answer still reflects any earlier failed write.
    if (wpos_ == 0)
        return !failed_;
    bool ok = true;
    if (mode_ == Mode::WriteFile) {
        size_t put = std::fwrite(buffer_.get(), 1, wpos_, file);
        ok = put == wpos_;
        base_ += put;
    } else if (mode_ == Mode::WriteMemory) {
        StoreMemory(buffer_.get(), wpos_);
    }
    // Cleared even when the write fell short, so the bytes not taken are dropped rather than
    // retried. It precedes Fail because base_ already includes the written bytes and Tell would
    // count them twice.
    wpos_ = 0;
    // Keeps the furthest end reached, so seeking back to overwrite does not shrink the reported
    // size.
    extent_ = std::max(extent_, base_);
    if (!ok) {
        failed_ = true;
        Fail(tarnwick::ErrorKind::WriteFailed, "the file did not take all the bytes written to it");
    }
    return ok;
}

unsigned FileStream::WriteSlow(const void* buffer, size_t size, size_t count) {
    if (size == 0 || count == 0)
        return 0;
    if (mode_ != Mode::WriteFile && mode_ != Mode::WriteMemory) {
        Fail(tarnwick::ErrorKind::WriteFailed, "the stream is not open for writing");
        return 0;
    }
    size_t bytes = size * count;
    if (bytes / count != size)
        return 0;
    // Pending bytes go out first to keep the order. With 32760 waiting, a 16-byte write flushes
    // those and then starts the emptied buffer; a block of BufferSize or more skips the buffer.
    if (!Flush())
        return 0;
    if (bytes >= BufferSize) {
        if (mode_ == Mode::WriteFile) {
            size_t put = std::fwrite(buffer, 1, bytes, file);
            base_ += put;
            extent_ = std::max(extent_, base_);
            if (put != bytes) {
                failed_ = true;
                Fail(tarnwick::ErrorKind::WriteFailed, "the file did not take all the bytes written to it");
            }
            return static_cast<unsigned>(put / size);
        }
        StoreMemory(buffer, bytes);
        extent_ = std::max(extent_, base_);
        return static_cast<unsigned>(count);
    }
    std::memcpy(buffer_.get(), buffer, bytes);
    wpos_ = bytes;
    return static_cast<unsigned>(count);
}

int FileStream::WriteText(const char* text) {
    if (!text)
        return -1;
    size_t length = std::strlen(text);
    // Write returns 0 for an empty text on any stream, which would match the length and pass for
    // success, so the stream's state is checked here.
    if (length == 0)
        return IsOpen() && !IsReading() ? 0 : -1;
    return Write(text, 1, length) == length ? static_cast<int>(length) : -1;
}

int FileStream::Seek(int origin, long offset) {
    if (mode_ == Mode::None)
        return -1;
    long long from = 0;
    if (origin == 0)
        from = 0;
    else if (origin == 1)
        from = Tell();
    else if (origin == 2) {
        long size = Size();
        if (size < 0)
            return -1;
        from = size;
    } else
        return -1;
    // Computed signed so that a negative result can be refused: offset -8 from the end of 100
    // bytes gives 92, while -8 from position 4 fails.
    long long target = from + offset;
    if (target < 0)
        return -1;
    uint64_t where = static_cast<uint64_t>(target);
    switch (mode_) {
    case Mode::ReadMemory:
        // A position past the end is allowed, as for a file; reads there fail.
        if (where <= end_) {
            base_ = 0;
            rpos_ = static_cast<size_t>(where);
        } else {
            // Splits the position so that Tell is right and the window is empty: seeking to 120 in
            // 100 bytes gives base_ 20 and rpos_ 100. Seeking back inside sets base_ to 0 again.
            base_ = where - end_;
            rpos_ = end_;
        }
        return 0;
    case Mode::ReadFile:
        // A target inside the loaded window only moves rpos_, with no system call, and so works on
        // a pipe too. With base_ 32768 and end_ 1000, seeking to 33000 sets rpos_ to 232.
        if (where >= base_ && where <= base_ + end_) {
            rpos_ = static_cast<size_t>(where - base_);
            return 0;
        }
        if (std::fseek(file, static_cast<long>(where), SEEK_SET) != 0)
            return -1;
        base_ = where;
        rpos_ = end_ = 0;
        return 0;
    case Mode::WriteFile:
        // Buffered bytes belong at the old position, so they must be written before the file
        // moves.
        if (!Flush())
            return -1;
        if (std::fseek(file, static_cast<long>(where), SEEK_SET) != 0)
            return -1;
        base_ = where;
        return 0;
    case Mode::WriteMemory:
        if (!Flush())
            return -1;
        // May lie beyond the stored bytes; StoreMemory fills the gap with zeros when the next
        // bytes are flushed.
        base_ = where;
        return 0;
    default:
        return -1;
    }
}

long FileStream::Size() {
    switch (mode_) {
    case Mode::ReadFile:
    case Mode::ReadMemory:
        return size_;
    case Mode::WriteFile:
    case Mode::WriteMemory:
        // Includes bytes still in the buffer. After 100 flushed bytes, seeking to 20 and writing 4
        // compares 100 with 24 and gives 100.
        return static_cast<long>(std::max<uint64_t>(extent_, base_ + wpos_));
    default:
        return -1;
    }
}

long FileStream::Remaining() {
    long size = Size();
    if (size < 0)
        return -1;
    long here = Tell();
    // A position past the end counts as nothing left, not as a negative number, which callers
    // would take for an unknown size.
    return here >= size ? 0 : size - here;
}

bool FileStream::CanHold(uint64_t count, uint64_t itemSize) {
    long remaining = Remaining();
    if (remaining < 0)
        return true;
    if (itemSize == 0)
        return true;
    // Dividing avoids the overflow that count times itemSize could cause with a huge count from a
    // file. With 100 bytes left and 12-byte items the quotient is 8, so 8 items pass and 9 fail.
    if (count <= static_cast<uint64_t>(remaining) / itemSize)
        return true;
    if (itemSize == 1)
        Fail(tarnwick::ErrorKind::CountTooLarge,
             FormatStdText("the counts need %llu bytes, more than the %ld bytes left",
                           static_cast<unsigned long long>(count), remaining));
    else
        Fail(tarnwick::ErrorKind::CountTooLarge,
             FormatStdText("a count of %llu items of at least %llu bytes each, more than the %ld bytes left hold",
                           static_cast<unsigned long long>(count), static_cast<unsigned long long>(itemSize),
                           remaining));
    return false;
}
