// The Oodle1 decoder as the format notes describe it, one rule at a time,
// in the order they are written there. Clarity over speed: symbols are found
// by walking the range table, models are plain vectors, every mid-offset
// model is made up front, and a corrupt stream is reported by throwing.
// Beside it, the encoder the tests make streams with: the same models driven
// the other way, and a range encoder that the decoder reads back.
#include "Oodle1Reference.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "runtime/granny2/Oodle1.h"

namespace tarnwick::test {
namespace {

using tarnwick::granny2::kOodle1Overrun;

// Any reason the stream cannot be decoded; caught at the top and turned into
// the error message.
struct Corrupt {
    std::string why;
};

// Units of a model's cumulative range table.
constexpr std::uint32_t kModelUnits = 0x4000;

// The range decoder over the coded stream. Bytes past the end of the stream
// read as zero as far as kOodle1Overrun past it (the byte at offset
// end + kOodle1Overrun being the last); reading beyond that means the stream
// was cut short.
class RangeDecoder {
public:
    RangeDecoder(const std::uint8_t* bytes, std::size_t count, std::vector<Oodle1CoderStep>* steps)
        : bytes_(bytes), count_(count), steps_(steps) {
        low_ = Byte(0) >> 1;
        range_ = 0x80;
        position_ = 0;
    }

    // A value below n (at least 1), not yet consumed.
    std::uint32_t Decode(std::uint32_t n) {
        while (range_ <= 0x800000) {
            std::uint32_t incoming = ((Byte(position_) & 1u) << 7) | (Byte(position_ + 1) >> 1);
            low_ = (low_ << 8) | incoming;
            position_ += 1;
            range_ <<= 8;
        }
        n_ = n;
        step_ = range_ / n;
        return std::min(low_ / step_, n - 1);
    }

    // Takes the symbol starting at `start` and spanning `width` of the n
    // units of the last Decode out of the coder.
    void Consume(std::uint32_t start, std::uint32_t width) {
        low_ -= step_ * start;
        if (start + width < n_)
            range_ = step_ * width;
        else
            range_ -= step_ * start;
        if (steps_)
            steps_->push_back({n_, start, width});
    }

    std::uint32_t Flat(std::uint32_t n) {
        std::uint32_t value = Decode(n);
        Consume(value, 1);
        return value;
    }

private:
    std::uint8_t Byte(std::size_t index) const {
        if (index < count_)
            return bytes_[index];
        if (index <= count_ + kOodle1Overrun)
            return 0;
        throw Corrupt{"Oodle1 reference: the stream ends too soon"};
    }

    const std::uint8_t* bytes_;
    std::size_t count_;
    std::vector<Oodle1CoderStep>* steps_;
    std::uint32_t low_, range_;
    std::size_t position_;
    std::uint32_t n_ = 1, step_ = 1;
};

// The range encoder the decoder above reads back: `low` is the bottom of the
// coded interval within the decoder's 31-bit window and `range` its width;
// each byte the decoder shifts in is the top 8 bits of the window here, and
// a carry out of the window goes into the bytes already written.
class RangeEncoder {
public:
    void Encode(std::uint32_t n, std::uint32_t start, std::uint32_t width) {
        std::uint32_t step = range_ / n;
        low_ += std::uint64_t(step) * start;
        if (start + width < n)
            range_ = step * width;
        else
            range_ -= step * start;
        if (low_ >= kWindow) {
            low_ -= kWindow;
            for (std::size_t i = bytes_.size(); i-- > 0;)
                if (++bytes_[i] != 0)
                    break;
        }
        while (range_ <= 0x800000) {
            bytes_.push_back(static_cast<std::uint8_t>(low_ >> 23));
            low_ = (low_ << 8) & (kWindow - 1);
            range_ <<= 8;
        }
    }

    void Flat(std::uint32_t n, std::uint32_t value) { Encode(n, value, 1); }

    // The stream: the bytes written, then the window's 31 bits as the code
    // value (the bottom of the interval, which is inside it).
    std::vector<std::uint8_t> Finish() const {
        std::vector<std::uint8_t> out = bytes_;
        std::uint64_t bits = low_ << 1;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(bits >> shift));
        return out;
    }

private:
    static constexpr std::uint64_t kWindow = std::uint64_t(1) << 31;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0x80000000;
    std::vector<std::uint8_t> bytes_;
};

struct Symbol {
    std::uint32_t weight;
    std::uint32_t value;
};

// An adaptive model: symbol 0 is the escape, which brings in values not seen
// yet (or not yet covered by the range table).
class Model {
public:
    Model(int v, std::uint32_t c) {
        symbols_.push_back({4, 0});
        ranges_ = {0, kModelUnits};
        total_ = 4;
        capacity_ = c + 1;
        growthStep_ = 4;
        nextRangeRebuild_ = 8;
        weightRebuild_ = std::max(256, std::min(32 * v, 15160));
        growthCap_ = v > 64 ? std::min(2 * v, weightRebuild_ / 2 - 32) : 128;
    }

    // One symbol; `fresh` is the size of the flat alphabet a value seen for
    // the first time is read from.
    std::uint32_t Decode(RangeDecoder& coder, std::uint32_t fresh) {
        Prepare();
        std::uint32_t x = coder.Decode(kModelUnits);
        // The last covered symbol whose range starts at or below x.
        std::size_t covered = ranges_.size() - 1;
        std::size_t index = 0;
        for (std::size_t i = 0; i < covered; ++i)
            if (ranges_[i] <= x)
                index = i;
        coder.Consume(ranges_[index], ranges_[index + 1] - ranges_[index]);
        symbols_.at(index).weight += 1;
        total_ += 1;

        if (index != 0)
            return symbols_[index].value;

        // The escape.
        std::size_t r = ranges_.size();
        if (symbols_.size() >= r) {
            if (coder.Flat(2) == 1) {
                std::uint32_t k = coder.Flat(static_cast<std::uint32_t>(symbols_.size() - r + 1));
                Symbol& s = symbols_.at(r + k - 1);
                s.weight += 2;
                total_ += 2;
                return s.value;
            }
        }

        // A value seen for the first time. The list may outgrow its capacity
        // when the escape is decoded from a range table made before the
        // model filled up; the format lets it.
        symbols_.push_back({2, 0});
        total_ += 2;
        if (symbols_.size() == capacity_) {
            total_ -= symbols_[0].weight;
            symbols_[0].weight = 0;
        }
        // No alphabet is empty but a literal one, which the format leaves
        // undefined; its values are read as below 1, as the decoder the
        // program uses reads them.
        std::uint32_t value = coder.Flat(std::max<std::uint32_t>(fresh, 1));
        symbols_.back().value = value;
        return value;
    }

    // Whether Encode can code `value` now: a covered symbol of that value
    // with a range of its own, or the escape with one (a new value must also
    // lie below `fresh`).
    bool CanEncode(std::uint32_t value, std::uint32_t fresh) {
        Prepare();
        for (std::size_t i = 1; i + 1 < ranges_.size(); ++i)
            if (symbols_[i].value == value && ranges_[i + 1] > ranges_[i])
                return true;
        if (ranges_[1] == ranges_[0])
            return false;
        for (std::size_t j = ranges_.size() - 1; j < symbols_.size(); ++j)
            if (symbols_[j].value == value)
                return true;
        return value < std::max<std::uint32_t>(fresh, 1);
    }

    // Codes `value` so that Decode gives it back, changing the model as
    // Decode does.
    void Encode(RangeEncoder& coder, std::uint32_t value, std::uint32_t fresh) {
        if (!CanEncode(value, fresh))
            throw std::logic_error("Oodle1 reference encoder: a value the model cannot code now");
        for (std::size_t i = 1; i + 1 < ranges_.size(); ++i) {
            if (symbols_[i].value == value && ranges_[i + 1] > ranges_[i]) {
                coder.Encode(kModelUnits, ranges_[i], ranges_[i + 1] - ranges_[i]);
                symbols_[i].weight += 1;
                total_ += 1;
                return;
            }
        }
        coder.Encode(kModelUnits, ranges_[0], ranges_[1] - ranges_[0]);
        symbols_[0].weight += 1;
        total_ += 1;
        std::size_t r = ranges_.size();
        if (symbols_.size() >= r) {
            for (std::size_t j = r - 1; j < symbols_.size(); ++j) {
                if (symbols_[j].value == value) {
                    coder.Flat(2, 1);
                    coder.Flat(static_cast<std::uint32_t>(symbols_.size() - r + 1),
                               static_cast<std::uint32_t>(j - (r - 1)));
                    symbols_[j].weight += 2;
                    total_ += 2;
                    return;
                }
            }
            coder.Flat(2, 0);
        }
        symbols_.push_back({2, value});
        total_ += 2;
        if (symbols_.size() == capacity_) {
            total_ -= symbols_[0].weight;
            symbols_[0].weight = 0;
        }
        coder.Flat(std::max<std::uint32_t>(fresh, 1), value);
    }

private:
    // The rebuilds due before the next symbol.
    void Prepare() {
        if (total_ >= nextRangeRebuild_) {
            if (nextRangeRebuild_ >= static_cast<std::uint32_t>(weightRebuild_))
                RebuildWeights();
            RebuildRanges();
        }
    }

    void RebuildRanges() {
        if (total_ == 0)
            throw Corrupt{"Oodle1 reference: a model with no weight"};
        std::uint32_t unit = 8 * kModelUnits / total_;
        ranges_.clear();
        std::uint32_t sum = 0;
        for (const Symbol& s : symbols_) {
            ranges_.push_back(sum);
            sum += s.weight * unit / 8;
        }
        ranges_.push_back(kModelUnits);

        if (growthStep_ > static_cast<std::uint32_t>(growthCap_) / 2) {
            nextRangeRebuild_ = total_ + static_cast<std::uint32_t>(growthCap_);
        } else {
            growthStep_ *= 2;
            nextRangeRebuild_ = total_ + growthStep_;
        }
    }

    void RebuildWeights() {
        total_ = 0;
        for (Symbol& s : symbols_) {
            s.weight /= 2;
            total_ += s.weight;
        }
        // Drop the symbols after the escape that weigh nothing now, each
        // replaced by the last one.
        std::size_t i = 1;
        while (i < symbols_.size()) {
            if (symbols_[i].weight == 0) {
                symbols_[i] = symbols_.back();
                symbols_.pop_back();
            } else {
                ++i;
            }
        }
        // The heaviest after the escape (the first of equals) goes last.
        if (symbols_.size() > 1) {
            std::size_t heaviest = 1;
            for (std::size_t j = 2; j < symbols_.size(); ++j)
                if (symbols_[j].weight > symbols_[heaviest].weight)
                    heaviest = j;
            std::swap(symbols_[heaviest], symbols_.back());
        }
        if (symbols_.size() < capacity_ && symbols_[0].weight == 0) {
            symbols_[0].weight = 1;
            total_ += 1;
        }
    }

    std::vector<Symbol> symbols_;
    std::vector<std::uint32_t> ranges_; // one start per covered symbol, then kModelUnits
    std::uint32_t total_;
    std::uint32_t capacity_;
    std::uint32_t growthStep_;
    std::uint32_t nextRangeRebuild_;
    int weightRebuild_;
    int growthCap_;
};

std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A run's parameter block and the models it makes.
struct Run {
    std::uint32_t literalAlphabet, greatestOffset;
    std::uint32_t lowSize, highSize, midSize;
    Model lowModel, highModel;
    std::vector<Model> midModels, literalModels, lengthModels;

    explicit Run(const Oodle1Parameters& p)
        : literalAlphabet(p.literalAlphabet), greatestOffset(p.greatestOffset),
          lowSize(std::min<std::uint32_t>(greatestOffset + 1, 4)), highSize(greatestOffset / 1024 + 1),
          midSize(std::min<std::uint32_t>(greatestOffset / 4 + 1, 256)),
          lowModel(static_cast<int>(lowSize) - 1, lowSize),
          highModel(static_cast<int>(highSize) - 1, p.highCapacity + 1),
          midModels(highSize, Model(static_cast<int>(midSize) - 1, midSize)),
          literalModels(4, Model(static_cast<int>(literalAlphabet) - 1, p.literalCapacity)) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 16; ++j)
                lengthModels.emplace_back(64, p.lengthCapacities[3 - i]);
        lengthModels.emplace_back(64, p.lengthCapacities[0]);
    }
};

Oodle1Parameters ReadParameters(const std::uint8_t* block) {
    std::uint32_t a = ReadU32(block);
    std::uint32_t b = ReadU32(block + 4);
    Oodle1Parameters p;
    p.literalAlphabet = a & 0x1ff;
    p.greatestOffset = a >> 9;
    p.literalCapacity = b & 0x1ff;
    p.highCapacity = b >> 19;
    for (int i = 0; i < 4; ++i)
        p.lengthCapacities[i] = block[8 + i];
    return p;
}

// A copy's length from its length symbol (1 to 64).
std::size_t CopyLength(std::uint32_t symbol) {
    static constexpr std::array<std::size_t, 4> kLongLengths = {128, 192, 256, 512};
    return symbol < 61 ? symbol + 1 : kLongLengths.at(symbol - 61);
}

// One run: from `position` up to `end` of the section's output, with the
// models its parameter block describes.
void DecodeRun(RangeDecoder& coder, const std::uint8_t* parameters, std::uint8_t* out, std::size_t& position,
               std::size_t end) {
    Run run(ReadParameters(parameters));
    std::size_t done = 0;
    std::uint32_t last = 0;
    while (position < end) {
        last = run.lengthModels.at(last).Decode(coder, 65);
        if (last > 0) {
            std::size_t length = CopyLength(last);
            std::uint32_t reach = static_cast<std::uint32_t>(std::min<std::size_t>(run.greatestOffset, done));
            std::uint32_t low = run.lowModel.Decode(coder, run.lowSize);
            std::uint32_t high = run.highModel.Decode(coder, reach / 1024 + 1);
            std::uint32_t mid = run.midModels.at(high).Decode(coder, std::min<std::uint32_t>(reach / 4 + 1, 256));
            std::size_t distance = std::size_t(high) * 1024 + mid * 4 + low + 1;
            if (distance > position)
                throw Corrupt{"Oodle1 reference: a copy from before the start of the section"};
            if (length > end - position)
                throw Corrupt{"Oodle1 reference: a copy past the end of its run"};
            for (std::size_t k = 0; k < length; ++k) {
                out[position] = out[position - distance];
                position += 1;
            }
            done += length;
        } else {
            // An alphabet of more than 256 makes values that are not bytes;
            // the format leaves them undefined, and like the decoder the
            // program uses, the reference keeps their low byte.
            std::uint32_t literal = run.literalModels[position % 4].Decode(coder, run.literalAlphabet);
            out[position] = static_cast<std::uint8_t>(literal & 0xff);
            position += 1;
            done += 1;
        }
    }
}

// The encoder's run: at each position the longest copy the models can code
// now (the nearest of the longest matches, cut to a length the format has),
// else a literal.
void EncodeRun(RangeEncoder& coder, const Oodle1Parameters& parameters, const std::vector<std::uint8_t>& data,
               std::size_t& position, std::size_t end) {
    Run run(parameters);
    std::size_t done = 0;
    std::uint32_t last = 0;
    while (position < end) {
        std::uint32_t reach = static_cast<std::uint32_t>(std::min<std::size_t>(run.greatestOffset, done));
        // Distances whose parts are all below their fresh alphabets.
        std::size_t farthest = std::min<std::size_t>(std::size_t(reach) + 1, position);
        std::size_t bestLength = 0, bestDistance = 0;
        for (std::size_t distance = 1; distance <= farthest; ++distance) {
            std::size_t n = 0;
            while (position + n < end && n < 512 && data[position + n] == data[position + n - distance])
                ++n;
            if (n > bestLength) {
                bestLength = n;
                bestDistance = distance;
            }
        }
        bool coded = false;
        for (std::uint32_t symbol = 64; symbol >= 1 && !coded; --symbol) {
            if (CopyLength(symbol) > bestLength)
                continue;
            std::uint32_t low = static_cast<std::uint32_t>((bestDistance - 1) & 3);
            std::uint32_t mid = static_cast<std::uint32_t>(((bestDistance - 1) >> 2) & 255);
            std::uint32_t high = static_cast<std::uint32_t>((bestDistance - 1) >> 10);
            std::uint32_t midFresh = std::min<std::uint32_t>(reach / 4 + 1, 256);
            if (!run.lengthModels.at(last).CanEncode(symbol, 65) || !run.lowModel.CanEncode(low, run.lowSize) ||
                !run.highModel.CanEncode(high, reach / 1024 + 1) || !run.midModels.at(high).CanEncode(mid, midFresh))
                continue;
            run.lengthModels.at(last).Encode(coder, symbol, 65);
            run.lowModel.Encode(coder, low, run.lowSize);
            run.highModel.Encode(coder, high, reach / 1024 + 1);
            run.midModels.at(high).Encode(coder, mid, midFresh);
            last = symbol;
            position += CopyLength(symbol);
            done += CopyLength(symbol);
            coded = true;
        }
        if (coded)
            continue;
        run.lengthModels.at(last).Encode(coder, 0, 65);
        run.literalModels[position % 4].Encode(coder, data[position], run.literalAlphabet);
        last = 0;
        position += 1;
        done += 1;
    }
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

} // namespace

bool ReferenceOodle1Decompress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
                               std::uint32_t stop1, std::uint32_t stop2, std::string& error,
                               std::vector<Oodle1CoderStep>* steps) {
    constexpr std::size_t kParameterBytes = 3 * 12;
    // An empty section stores nothing, not even its parameter blocks (the
    // game's files hold such sections); there is nothing to read.
    if (dstSize == 0)
        return true;
    try {
        if (srcSize < kParameterBytes)
            throw Corrupt{"Oodle1 reference: shorter than the three parameter blocks"};
        if (stop1 > stop2 || stop2 > dstSize)
            throw Corrupt{"Oodle1 reference: the runs' stops are out of order"};
        RangeDecoder coder(src + kParameterBytes, srcSize - kParameterBytes, steps);
        const std::array<std::size_t, 3> ends = {stop1, stop2, dstSize};
        std::size_t position = 0;
        for (int run = 0; run < 3; ++run)
            DecodeRun(coder, src + 12 * run, dst, position, ends[run]);
        return true;
    } catch (const Corrupt& c) {
        error = c.why;
        return false;
    }
}

std::vector<std::uint8_t> EncodeOodle1Parameters(const std::array<Oodle1Parameters, 3>& runs) {
    std::vector<std::uint8_t> out;
    for (const auto& p : runs) {
        AppendU32(out, p.literalAlphabet | p.greatestOffset << 9);
        AppendU32(out, p.literalCapacity | p.highCapacity << 19);
        out.insert(out.end(), p.lengthCapacities.begin(), p.lengthCapacities.end());
    }
    return out;
}

std::vector<std::uint8_t> ReferenceOodle1Compress(const std::vector<std::uint8_t>& data, std::uint32_t stop1,
                                                  std::uint32_t stop2, const std::array<Oodle1Parameters, 3>& runs) {
    if (stop1 > stop2 || stop2 > data.size())
        throw std::invalid_argument("Oodle1 reference encoder: stops out of order");
    RangeEncoder coder;
    const std::array<std::size_t, 3> ends = {stop1, stop2, data.size()};
    std::size_t position = 0;
    for (int run = 0; run < 3; ++run)
        EncodeRun(coder, runs[run], data, position, ends[run]);
    std::vector<std::uint8_t> out = EncodeOodle1Parameters(runs);
    auto stream = coder.Finish();
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace tarnwick::test
