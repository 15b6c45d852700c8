// Oodle1: an adaptive arithmetic coder over literals and (length, distance)
// copies. One coded stream is shared by the section's three runs; each run
// starts with fresh models built from its own parameter block.
#include "runtime/granny2/Oodle1.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::granny2 {
namespace {

constexpr std::uint32_t kModelUnits = 0x4000;

// The range decoder, over the stored stream followed by kStreamPadding zero
// bytes: the bytes past the end read as zero. Reading more than
// kOodle1Overrun of them marks the stream as truncated; one block of a run
// reads at most a few dozen bytes, and the run checks after every block, so
// the padding is never passed.
constexpr std::size_t kStreamPadding = 128;
static_assert(kStreamPadding > kOodle1Overrun + 12 * 3 + 2, "a block may read 12 decodes of 3 bytes past the check");

// The largest value below n: out of line, so that clamping a decoded value
// is a branch (never taken on a well-formed stream) rather than a
// conditional move on the coder's chain of dependent steps.
[[gnu::noinline, gnu::cold]] std::uint32_t Clamped(std::uint32_t n) { return n - 1; }

class RangeDecoder {
public:
    RangeDecoder(const std::uint8_t* padded, std::size_t size) : data_(padded), size_(size) {
        low_ = data_[0] >> 1;
        range_ = 0x80;
    }

    void normalize() {
        while (range_ <= 0x800000) {
            std::uint32_t in = ((data_[pos_] & 1u) << 7) | (data_[pos_ + 1] >> 1);
            low_ = (low_ << 8) | in;
            ++pos_;
            range_ <<= 8;
        }
    }

    std::uint32_t decode(std::uint32_t n) {
        normalize();
        // A power of two (a literal alphabet of 256 or 512, most often)
        // divides by a shift. n is at least 1 from every caller.
        if ((n & (n - 1)) == 0)
            step_ = range_ >> __builtin_ctz(n);
        else
            step_ = range_ / n;
        std::uint32_t value = low_ / step_;
        if (__builtin_expect(value >= n, 0))
            value = Clamped(n);
        return value;
    }

    // decode(kModelUnits) in two halves. modelStep normalizes and gives the
    // step (the division by the power of two is a shift); modelValue is the
    // decoded value. A caller that only compares the value with a unit u
    // needs no division: the value lies below u exactly when low < step * u
    // (and below kModelUnits always, as modelValue clamps it).
    std::uint32_t modelStep() {
        normalize();
        step_ = range_ >> 14;
        return step_;
    }
    std::uint32_t low() const { return low_; }
    std::uint32_t modelValue() const {
        std::uint32_t value = low_ / step_;
        if (__builtin_expect(value >= kModelUnits, 0))
            value = Clamped(kModelUnits);
        return value;
    }

    // consume(start, end - start, kModelUnits) after modelStep: an end of
    // kModelUnits or above takes the rest of the range.
    void consumeModel(std::uint32_t start, std::uint32_t end) {
        low_ -= step_ * start;
        if (end < kModelUnits)
            range_ = step_ * (end - start);
        else
            range_ -= step_ * start;
    }

    void consume(std::uint32_t start, std::uint32_t width, std::uint32_t n) {
        low_ -= step_ * start;
        if (start + width < n)
            range_ = step_ * width;
        else
            range_ -= step_ * start;
    }

    // flat(2) without the division: the value is 1 exactly when low has
    // reached the step (the value, clamped to 1, is 1 from there on).
    std::uint32_t flatTwo() {
        normalize();
        step_ = range_ >> 1;
        const std::uint32_t v = low_ >= step_ ? 1 : 0;
        low_ -= v ? step_ : 0;
        range_ = v ? range_ - step_ : step_;
        return v;
    }

    std::uint32_t flat(std::uint32_t n) {
        std::uint32_t v = decode(n);
        consume(v, 1, n);
        return v;
    }

    bool overrun() const { return pos_ > size_ + kOodle1Overrun; }
    // Bytes of the stream read so far (past its end when it ran out).
    std::size_t position() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0;
    std::uint32_t step_ = 1;
};

// Models of at most this many symbols find a symbol by walking their
// ranges; larger ones through a lookup of the units.
constexpr std::size_t kSmallModel = 16;
// A range boundary at the end of the units, as a small model stores it: a
// value always lies below it, whatever low and step are (step * kRangeEnd,
// taken in 64 bits, exceeds any low).
constexpr std::uint32_t kRangeEnd = 0xffffffff;
// Lookup entries a rebuild writes for every symbol, whatever its range
// covers (the lookup has as many spare entries past its last bucket).
constexpr std::size_t kFillWidth = 16;
// A symbol of a larger model with at least this share of the units is
// tried before the lookup (on the corpus, such models give about a sixth of
// the lookups and their dominant symbol four in five of those).
constexpr std::uint32_t kDominant = kModelUnits * 6 / 10;

// One adaptive model: symbol 0 is the escape that introduces new values.
class Model {
public:
    Model() = default;
    Model(int v, int c) { reset(v, c); }

    // Starts afresh as a model made with (v, c), keeping the storage.
    void reset(int v, int c) {
        weights_.assign(1, 4);
        values_.assign(1, 0);
        std::fill(std::begin(small_), std::end(small_), kRangeEnd);
        small_[0] = 0;
        ranged_ = 1;
        lookup_.clear();
        dominantWidth_ = 0;
        total_ = 4;
        capacity_ = static_cast<std::uint32_t>(std::max(c + 1, 1));
        growthStep_ = 4;
        nextRebuild_ = 8;
        weightRebuild_ = std::max(256, std::min(32 * v, 15160));
        growthCap_ = v > 64 ? std::min(2 * v, weightRebuild_ / 2 - 32) : 128;
    }

    // Decodes one value; values seen for the first time are flat values
    // below `fresh`.
    // Out of line, with the rebuilds and the escape out of line too: the
    // common path then needs no saved registers (calls that inline it, or
    // that inline the rebuilds into it, were slower).
    [[gnu::noinline]] std::uint32_t decode(RangeDecoder& rc, std::uint32_t fresh) {
        if (__builtin_expect(total_ >= nextRebuild_, 0))
            rebuild();
        const std::uint32_t step = rc.modelStep();
        // The symbol whose range holds the value v: the first whose range
        // ends above v. A small model walks from its first symbol, comparing
        // low with step * end rather than v with end: the walk's branches
        // then resolve after a multiplication instead of the division, so a
        // mispredicted one costs less, and the division is not made at all.
        // A larger one reads its symbol, with the range's start and end,
        // from the entry of v's bucket in one load, and walks on only when
        // v lies past that range (the bucket holds a boundary).
        std::size_t sym;
        std::uint32_t start, end;
        if (ranged_ <= kSmallModel) {
            // A small model keeps its ranges in itself: one load less
            // between choosing the model (from the value before) and its
            // walk.
            const std::uint64_t low = rc.low();
            sym = 0;
            while (std::uint64_t(step) * small_[sym + 1] <= low)
                ++sym;
            start = small_[sym];
            end = small_[sym + 1];
        } else if (lookup_.empty()) {
            // Too many symbols for a lookup entry's fields: a walk too.
            const std::uint64_t low = rc.low();
            const std::uint32_t* ranges = ranges_.data();
            sym = 0;
            while (std::uint64_t(step) * ranges[sym + 1] <= low)
                ++sym;
            start = ranges[sym];
            end = ranges[sym + 1];
        } else {
            // A symbol holding most of the units, when the model has one, is
            // tried first: whether the value lies in its range needs only
            // multiplications, and when it does the division is not made.
            if (dominantWidth_ != 0) {
                const std::uint32_t low = rc.low();
                const std::uint32_t below = step * dominantStart_;
                // low - below wraps above any width when low < below; a
                // range to the end of the units takes every low from below.
                const std::uint32_t width = dominantWidth_ == kRangeEnd ? 0u - below : step * dominantWidth_;
                if (low - below < width) {
                    rc.consumeModel(dominantStart_, dominantEnd_);
                    ++weights_[dominant_];
                    ++total_;
                    return dominantValue_;
                }
            }
            const std::uint32_t v = rc.modelValue();
            const std::uint64_t e = lookup_[v >> bucketShift_];
            start = static_cast<std::uint32_t>(e & 0xffff);
            end = static_cast<std::uint32_t>(e >> 16 & 0xffff);
            if (end > v) {
                // The entry holds the symbol's value too: one load less
                // before the caller can go on.
                sym = static_cast<std::size_t>(e >> 32 & 0xffff);
                rc.consumeModel(start, end);
                ++weights_[sym];
                ++total_;
                if (sym != 0)
                    return static_cast<std::uint32_t>(e >> 48);
                return escape(rc, fresh);
            }
            sym = static_cast<std::size_t>(e >> 32 & 0xffff);
            do
                ++sym;
            while (ranges_[sym + 1] <= v);
            start = ranges_[sym];
            end = ranges_[sym + 1];
        }
        rc.consumeModel(start, end);
        ++weights_[sym];
        ++total_;
        if (sym != 0)
            return values_[sym];
        return escape(rc, fresh);
    }

private:
    [[gnu::noinline]] void rebuild() {
        if (nextRebuild_ >= static_cast<std::uint32_t>(weightRebuild_))
            rebuildWeights();
        rebuildRanges();
    }

    // After the escape symbol: a value seen before but not yet ranged, or a
    // new one.
    [[gnu::noinline]] std::uint32_t escape(RangeDecoder& rc, std::uint32_t fresh) {
        const std::size_t r = ranged_ + 1;
        if (weights_.size() >= r) {
            if (rc.flatTwo() == 1) {
                std::uint32_t k = rc.flat(static_cast<std::uint32_t>(weights_.size() - r + 1));
                std::size_t s = r + k - 1;
                weights_[s] += 2;
                total_ += 2;
                return values_[s];
            }
        }
        weights_.push_back(2);
        total_ += 2;
        if (weights_.size() == capacity_) {
            total_ -= weights_[0];
            weights_[0] = 0;
        }
        std::uint32_t value = rc.flat(fresh == 0 ? 1 : fresh);
        values_.push_back(value);
        return value;
    }

    void rebuildRanges() {
        const std::uint32_t unit = total_ ? 8 * kModelUnits / total_ : 0;
        ranged_ = weights_.size();
        const std::size_t slots = std::max(ranged_, kSmallModel) + 1;
        if (ranged_ > kSmallModel)
            ranges_.resize(slots);
        std::uint32_t* ranges = ranged_ <= kSmallModel ? small_ : ranges_.data();
        const std::uint32_t* weights = weights_.data();
        std::uint32_t sum = 0;
        // Values stay below 2^14 (every caller's alphabet does: literals of
        // 9 bits, lengths, offset parts of at most 8193), so they fit an
        // entry's 16 bits; symbols past 0xffff would not, and such a model
        // walks.
        if (ranged_ <= kSmallModel || ranged_ > 0xffff) {
            lookup_.clear();
            for (std::size_t i = 0; i < ranged_; ++i) {
                ranges[i] = sum < kModelUnits ? sum : kRangeEnd;
                sum += weights[i] * unit / 8;
            }
        } else {
            // Four to eight buckets per symbol (fewer leave more walks past
            // a bucket's first symbol, more cost more to fill than they
            // save). Each symbol owns the buckets whose start lies in its
            // range (an empty range owns none), filled in the same pass that
            // sums the ranges.
            bucketShift_ = 14;
            while (bucketShift_ > 2 && (kModelUnits >> bucketShift_) < 4 * (ranged_ + 1))
                --bucketShift_;
            dominantWidth_ = 0;
            const std::size_t buckets = kModelUnits >> bucketShift_;
            lookup_.resize(buckets + kFillWidth);
            std::uint64_t* lookup = lookup_.data();
            const std::uint32_t* values = values_.data();
            const std::uint32_t round = (1u << bucketShift_) - 1;
            std::size_t from = 0;
            for (std::size_t i = 0; i < ranged_; ++i) {
                const std::uint32_t start = std::min(sum, kModelUnits);
                ranges[i] = sum < kModelUnits ? sum : kRangeEnd;
                sum += weights[i] * unit / 8;
                // The last symbol's range ends at the end of the units.
                const std::uint32_t end = i + 1 < ranged_ ? std::min(sum, kModelUnits) : kModelUnits;
                // At most `buckets`: kModelUnits is a whole number of buckets.
                const std::size_t to = (end + round) >> bucketShift_;
                const std::uint64_t e =
                    std::uint64_t(values[i]) << 48 | std::uint64_t(i) << 32 | std::uint64_t(end) << 16 | start;
                // A fixed number of entries unconditionally, then any more
                // the symbol owns: most own kFillWidth buckets or fewer, and
                // a loop of varying length mispredicts its exit for most
                // symbols (this halved the time rebuilds take).
                // Entries past the symbol's own are overwritten by the
                // symbols after it, which own the rest of the buckets in
                // order; those past the last bucket are never read.
                if (i != 0 && end - start >= kDominant) {
                    dominant_ = i;
                    dominantStart_ = start;
                    dominantEnd_ = end;
                    dominantWidth_ = end < kModelUnits ? end - start : kRangeEnd;
                    dominantValue_ = values[i];
                }
                for (std::size_t k = 0; k < kFillWidth; ++k)
                    lookup[from + k] = e;
                for (std::size_t b = from + kFillWidth; b < to; ++b)
                    lookup[b] = e;
                from = to;
            }
        }
        std::fill(ranges + ranged_, ranges + slots, kRangeEnd);
        if (growthStep_ > static_cast<std::uint32_t>(growthCap_) / 2) {
            nextRebuild_ = total_ + static_cast<std::uint32_t>(growthCap_);
        } else {
            growthStep_ *= 2;
            nextRebuild_ = total_ + growthStep_;
        }
    }

    void rebuildWeights() {
        total_ = 0;
        for (auto& w : weights_) {
            w /= 2;
            total_ += w;
        }
        for (std::size_t i = 1; i < weights_.size(); ++i) {
            while (i < weights_.size() && weights_[i] == 0) {
                weights_[i] = weights_.back();
                values_[i] = values_.back();
                weights_.pop_back();
                values_.pop_back();
            }
        }
        if (weights_.size() > 1) {
            std::size_t heaviest = 1;
            for (std::size_t i = 2; i < weights_.size(); ++i)
                if (weights_[i] > weights_[heaviest])
                    heaviest = i;
            std::swap(weights_[heaviest], weights_.back());
            std::swap(values_[heaviest], values_.back());
        }
        if (weights_.size() < capacity_ && weights_[0] == 0) {
            weights_[0] = 1;
            ++total_;
        }
    }

    std::vector<std::uint32_t> weights_;
    std::vector<std::uint32_t> values_;
    // Range starts of the symbols as last rebuilt (ranged_ of them), then
    // their end, in a model of more than kSmallModel symbols. A boundary at the
    // end of the units (the end, and the start of a symbol whose range is
    // empty there) is stored as kRangeEnd.
    std::vector<std::uint32_t> ranges_;
    // The same for a model of at most kSmallModel symbols, the end
    // repeated up to kSmallModel + 1 entries (ranges_ is then not kept).
    std::uint32_t small_[kSmallModel + 1] = {};
    std::size_t ranged_ = 1;
    // For each bucket of 1 << bucketShift_ units, the symbol whose range
    // holds the bucket's start: its value << 48 | the symbol << 32 | its
    // range's end << 16 | its start. Empty in a small model (it walks from
    // its first symbol).
    std::vector<std::uint64_t> lookup_;
    // The symbol (not the escape) whose range, as last rebuilt, covers at
    // least kDominant units, in a model with a lookup: its range and value;
    // dominantWidth_ is 0 when there is none, kRangeEnd when its range runs
    // to the end of the units.
    std::size_t dominant_ = 0;
    std::uint32_t dominantStart_ = 0, dominantEnd_ = 0, dominantWidth_ = 0, dominantValue_ = 0;
    unsigned bucketShift_ = 14;
    std::uint32_t total_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t growthStep_ = 0;
    std::uint32_t nextRebuild_ = 0;
    int weightRebuild_ = 0;
    int growthCap_ = 0;
};

// The models of one run. Their storage is kept from run to run (and from
// call to call on a thread), so that a run's set-up allocates nothing once
// warm; mid-offset models are reset when a run first uses them.
struct RunModels {
    Model low, high;
    std::vector<Model> mid;
    std::vector<std::uint32_t> midRun; // the run that last reset each mid model
    std::uint32_t run = 0;
    Model literal[4];
    Model length[65];
    int midV = 0, midC = 0;

    void start(int L, int H, int highCap, int M, int literalSize, int literalCap, const std::uint8_t* c) {
        ++run;
        low.reset(L - 1, L);
        high.reset(H - 1, highCap + 1);
        if (mid.size() < static_cast<std::size_t>(H)) {
            mid.resize(static_cast<std::size_t>(H));
            midRun.resize(static_cast<std::size_t>(H), 0);
        }
        midV = M - 1;
        midC = M;
        for (auto& m : literal)
            m.reset(literalSize - 1, literalCap);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 16; ++j)
                length[16 * i + j].reset(64, c[3 - i]);
        length[64].reset(64, c[0]);
    }

    Model& midModel(std::size_t i) {
        if (midRun[i] != run) {
            midRun[i] = run;
            mid[i].reset(midV, midC);
        }
        return mid[i];
    }
};

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Decodes one run: output bytes [start, end) of the section, whose whole
// output is `limit` bytes. A copy may write past `end` (never past `limit`):
// the runs after it write those bytes again.
bool DecodeRun(RangeDecoder& rc, RunModels& models, const std::uint8_t* params, std::uint8_t* out, std::size_t start,
               std::size_t end, std::size_t limit, std::string& error) {
    if (start == end)
        return true;
    std::uint32_t a = U32(params), b = U32(params + 4);
    const std::uint8_t* c = params + 8;
    int literalSize = static_cast<int>(a & 0x1ff);
    std::uint32_t maxOffset = a >> 9;
    int literalCap = static_cast<int>(b & 0x1ff);
    int highCap = static_cast<int>(b >> 19);

    int L = static_cast<int>(std::min<std::uint32_t>(maxOffset + 1, 4));
    int H = static_cast<int>(maxOffset / 1024 + 1);
    int M = static_cast<int>(std::min<std::uint32_t>(maxOffset / 4 + 1, 256));
    models.start(L, H, highCap, M, literalSize, literalCap, c);

    static constexpr std::uint32_t kLongLengths[4] = {128, 192, 256, 512};
    std::size_t pos = start;
    std::uint32_t last = 0;
    while (pos < end) {
        last = models.length[last].decode(rc, 65);
        if (last > 64)
            last = 64;
        if (last > 0) {
            std::size_t length = last < 61 ? last + 1 : kLongLengths[last - 61];
            std::uint32_t reach = static_cast<std::uint32_t>(std::min<std::size_t>(maxOffset, pos - start));
            std::uint32_t low = models.low.decode(rc, static_cast<std::uint32_t>(L));
            std::uint32_t high = models.high.decode(rc, reach / 1024 + 1);
            if (high >= static_cast<std::uint32_t>(H)) {
                error = "Oodle1 stream is corrupt: offset out of range";
                return false;
            }
            std::uint32_t mid = models.midModel(high).decode(rc, std::min<std::uint32_t>(reach / 4 + 1, 256));
            std::size_t distance = std::size_t(high) * 1024 + std::size_t(mid) * 4 + low + 1;
            if (distance > pos) {
                error = "Oodle1 stream is corrupt: copy from before the start of the section";
                return false;
            }
            if (length > end - pos) {
                error = "Oodle1 stream is corrupt: copy runs past the end of its run";
                return false;
            }
            std::uint8_t* d = out + pos;
            const std::uint8_t* s = d - distance;
            if (distance >= 16 && length + 15 <= limit - pos) {
                // Whole 16-byte chunks, the last running past the copy's
                // end: each chunk reads only bytes before its own, so an
                // overlapping source gives what a byte-by-byte copy does,
                // and a copy (13 bytes long on average) costs no call.
                for (std::size_t i = 0; i < length; i += 16)
                    std::memcpy(d + i, s + i, 16);
            } else if (distance >= length) {
                std::memcpy(d, s, length);
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    d[i] = s[i];
            }
            pos += length;
        } else {
            out[pos] =
                static_cast<std::uint8_t>(models.literal[pos & 3].decode(rc, static_cast<std::uint32_t>(literalSize)));
            ++pos;
        }
        if (rc.overrun()) {
            error = "Oodle1 stream is truncated";
            return false;
        }
    }
    return true;
}

} // namespace

tarnwick::Error Oodle1Decompress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
                                 std::uint32_t stop1, std::uint32_t stop2) {
    using tarnwick::Error;
    using tarnwick::ErrorKind;
    if (dstSize == 0)
        return Error();
    tarnwick::ErrorPlace place;
    place.offset = 0;
    if (srcSize < 36)
        return Error(ErrorKind::Truncated, "Oodle1 section is too short for its parameter blocks", place);
    // The stops are the caller's, not in `src`: that failure has no offset.
    if (stop1 > stop2 || stop2 > dstSize)
        return Error(ErrorKind::BadValue, "Oodle1 section has its decompression stops out of order");
    thread_local std::vector<std::uint8_t> padded;
    padded.assign(src + 36, src + srcSize);
    padded.resize(padded.size() + kStreamPadding, 0);
    RangeDecoder rc(padded.data(), srcSize - 36);
    thread_local RunModels models;
    std::size_t stops[4] = {0, stop1, stop2, dstSize};
    std::string error;
    for (int run = 0; run < 3; ++run) {
        if (!DecodeRun(rc, models, src + 12 * run, dst, stops[run], stops[run + 1], dstSize, error)) {
            // Whatever a run met once the stream had run out was decoded
            // from the zero padding: the cause is the missing bytes.
            place.offset = 36 + std::min(rc.position(), srcSize - 36);
            return Error(rc.overrun() ? ErrorKind::Truncated : ErrorKind::Corrupt, error, place);
        }
    }
    return Error();
}

} // namespace tarnwick::granny2
