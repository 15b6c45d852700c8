// glTF files <-> Document. Reading parses the JSON (a .glb's first chunk)
// with nlohmann json into one tree and walks it straight into Document;
// the buffers, buffer views and accessor headers through which the file
// addresses its bytes live only while it is read. Writing lays the
// accessors' bytes out first, then writes the JSON and those bytes straight
// into the output: the binary data is copied once, into the file's bytes.
//
// Reading checks every index and byte range the file claims before using
// it. What the file must hold to be read at all (required properties and
// their types, the GLB chunks, the buffers' data) is checked in the order
// and with the words the reader has always used, so a damaged file is told
// the same way it always was.
#include "gltf/GltfDocument.h"

#include "platform/TempFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::gltf {
namespace {

namespace fs = std::filesystem;

// Values are read as double, so a float vector fits as well. An empty container gives true: an
// accessor decoded as integers has an empty `floats` and so passes wherever this is asked of it.
template <class Values>
bool AllFinite(const Values& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A double as an int the way the processor converts one: out of range
// gives INT_MIN.
int ToInt(double d) {
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined in C++. A NaN fails both comparisons and ends at INT_MIN too. 2147483647.9 passes
    // and is cut to 2147483647.
    if (d >= -2147483648.0 && d < 2147483648.0)
        return int(d);
    return INT_MIN;
}

// ---------------------------------------------------------------- the JSON tree

// Builds the tree from parser events with each object member added in
// constant time: the ordered object type looks for an existing key by
// walking its members, so a parse through it costs n^2 in an object's keys.
// A repeated key keeps its first place and its last value.
class TreeBuilder : public nlohmann::json_sax<Json> {
public:
    // Set by put() once the outermost value is complete. Until then the containers being read live
    // on `open_`.
    Json result;
    std::string error; // the parser's message when it fails

    // Each value event hands its value to put() and returns true, which tells the parser to go on.
    // A false from an event stops the parse.
    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    // JSON text has no binary values; nlohmann raises this event for its binary formats. Returning
    // false would stop the parse without a message, a case Parse() covers with words of its own.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        // A container is built apart on the stack and joins its parent when it closes, so nothing
        // points into a parent's member list, which may move in memory as it grows.
        open_.push_back(Open{Json::object(), {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        // The name waits here until the member's value arrives; put() then moves it into the
        // member.
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        open_.push_back(Open{Json::array(), {}, {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // The parser's text is kept because it is what Parse() reports. Returning false ends the
        // parse at the first error.
        error = e.what();
        return false;
    }

private:
    struct Open {
        Json value;
        std::string key;                                   // of the member being read
        // A place rather than a pointer, since the member vector is reallocated as it grows. It
        // holds a second copy of each key until the object closes.
        std::unordered_map<std::string, std::size_t> keys; // member -> place
    };

    // Every finished value comes through here, whether a plain one from the parser or a container
    // from close(). It goes to `result` when nothing is open, and otherwise to the innermost open
    // container.
    bool put(Json v) {
        if (open_.empty()) {
            result = std::move(v);
            return true;
        }
        Open& o = open_.back();
        if (o.value.is_array()) {
            o.value.get_ref<Json::array_t&>().push_back(std::move(v));
            return true;
        }
        // nlohmann's ordered object is a std::vector of pairs with a searching emplace on top.
        // Going through the vector base appends without that search, which makes the `keys` lookup
        // below the only guard against two members of one name.
        auto& members = static_cast<std::vector<Json::object_t::value_type>&>(o.value.get_ref<Json::object_t&>());
        // The place recorded is where the member will stand if it is new. For {"a":1,"b":2,"a":3},
        // "a" gets place 0 and "b" place 1; the second "a" is not added, so member 0 is given the
        // value 3 and the object reads a=3, b=2.
        auto [it, added] = o.keys.emplace(o.key, members.size());
        if (added)
            members.emplace_back(std::move(o.key), std::move(v));
        else
            members[it->second].second = std::move(v);
        return true;
    }
    bool close() {
        // The value is moved out before its stack entry is destroyed, and the entry goes before
        // put() runs, so that put() sees the parent as the innermost container.
        Json v = std::move(open_.back().value);
        open_.pop_back();
        return put(std::move(v));
    }

    // The innermost container is last. It is empty before the root value starts and again once
    // that value has closed, which is how put() knows the root.
    std::vector<Open> open_;
};

// ---------------------------------------------------------------- properties

const Json* Find(const Json& o, const char* key) {
    // A value that is not an object answers null, as a missing key does, so lookups can be chained
    // without a type check between them. The pointer leads into the tree and holds only while the
    // object there is not changed. A member whose value is JSON null is found and does not give a
    // null pointer.
    if (!o.is_object())
        return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// An integer property: any JSON integer, cut to int.
bool GetInt(const Json& v, int& out) {
    // True for signed and unsigned integers alike, but not for 3.0, which the parser delivers as a
    // float. `out` is left alone on failure.
    if (!v.is_number_integer())
        return false;
    // The low 32 bits are kept: 4294967297 reads as 1, and 4294967295 as -1. Indices read this way
    // are checked against their tables later, in their cut form.
    out = static_cast<int>(v.get<std::int64_t>());
    return true;
}

// The property readers: each reads `prop` of object `o` into `ret` when it
// is there with the right type and says whether it did. A required
// property that is missing or of the wrong type adds a line to `err`; the
// read goes on or stops as the caller decides.
void Missing(std::string& err, const char* prop, const char* parent) {
    // With "count" and "Accessor" the line reads "'count' property is missing in Accessor."; with
    // an empty parent it ends after "missing".
    err += std::string("'") + prop + "' property is missing";
    if (*parent)
        err += std::string(" in ") + parent;
    err += ".\n";
}

// `*ret` is written only on success, so the caller's initial value, such as -1 for a buffer view
// index, stands when an optional property is absent or of another type.
bool IntProp(int* ret, std::string& err, const Json& o, const char* prop, bool required, const char* parent = "") {
    const Json* v = Find(o, prop);
    if (!v) {
        if (required)
            Missing(err, prop, parent);
        return false;
    }
    int value = 0;
    if (!GetInt(*v, value)) {
        if (required)
            err += std::string("'") + prop + "' property is not an integer type.\n";
        return false;
    }
    *ret = value;
    return true;
}

// The parser marks an integer as unsigned when it is written without a minus sign, so 0 and 12 are
// taken while -4 and 12.0 are not. An optional property of such a type is treated as if it were
// absent, and `*ret` keeps its value.
bool UnsignedProp(std::size_t* ret, std::string& err, const Json& o, const char* prop, bool required,
                  const char* parent = "") {
    const Json* v = Find(o, prop);
    if (!v) {
        if (required)
            Missing(err, prop, parent);
        return false;
    }
    if (!v->is_number_unsigned()) {
        if (required)
            err += std::string("'") + prop + "' property is not a positive integer.\n";
        return false;
    }
    *ret = v->get<std::size_t>();
    return true;
}

// Integers are taken as well as fractions: "metallicFactor": 1 reads as 1.0.
bool NumberProp(double* ret, std::string& err, const Json& o, const char* prop, bool required,
                const char* parent = "") {
    const Json* v = Find(o, prop);
    if (!v) {
        if (required)
            Missing(err, prop, parent);
        return false;
    }
    if (!v->is_number()) {
        if (required)
            err += std::string("'") + prop + "' property is not a number type.\n";
        return false;
    }
    *ret = v->get<double>();
    return true;
}

// No caller requires a boolean, so this one takes no `err` and leaves `*ret` as it was when the
// value is absent or no boolean.
bool BoolProp(bool* ret, const Json& o, const char* prop) {
    const Json* v = Find(o, prop);
    if (!v || !v->is_boolean())
        return false;
    *ret = v->get<bool>();
    return true;
}

// It builds its own line instead of calling Missing(), because the parent stands in quotes here:
// "'type' property is missing in `Accessor'." Both forms are part of the wording the reader keeps.
bool StringProp(std::string* ret, std::string& err, const Json& o, const char* prop, bool required,
                const char* parent = "") {
    const Json* v = Find(o, prop);
    if (!v) {
        if (required) {
            err += std::string("'") + prop + "' property is missing";
            err += *parent ? std::string(" in `") + parent + "'.\n" : std::string(".\n");
        }
        return false;
    }
    if (!v->is_string()) {
        if (required)
            err += std::string("'") + prop + "' property is not a string type.\n";
        return false;
    }
    *ret = v->get<std::string>();
    return true;
}

// Arrays fill `ret` up to the first element of the wrong type and then say
// they failed (never required here, so they add no line).
bool NumberArrayProp(std::vector<double>* ret, const Json& o, const char* prop) {
    // For [1, 2, "x"] `ret` ends as {1, 2} and the answer is false. A caller that goes by the
    // length and not by the answer, as ParseNode() does, uses what was filled in.
    const Json* v = Find(o, prop);
    if (!v || !v->is_array())
        return false;
    // Emptied only once the value is known to be an array, so defaults in `ret` survive a missing
    // property.
    ret->clear();
    for (const Json& e : *v) {
        if (!e.is_number())
            return false;
        ret->push_back(e.get<double>());
    }
    return true;
}

// Elements go through GetInt(), so large integers are cut and a fraction ends the list.
// ParseSkin() stops the file on false; nodes and scenes keep the elements read up to that point.
bool IntArrayProp(std::vector<int>* ret, const Json& o, const char* prop) {
    const Json* v = Find(o, prop);
    if (!v || !v->is_array())
        return false;
    ret->clear();
    for (const Json& e : *v) {
        int i = 0;
        if (!GetInt(e, i))
            return false;
        ret->push_back(i);
    }
    return true;
}

// Puts every object's members in key order, at every depth.
void SortKeys(Json& j) {
    // It recurses once per level of nesting. JsonRefusal() has bounded that depth before the text
    // was parsed, which keeps the stack use bounded here and in the other recursive walks.
    if (j.is_array()) {
        for (Json& e : j)
            SortKeys(e);
        return;
    }
    if (!j.is_object())
        return;
    using Members = std::vector<Json::object_t::value_type>;
    // The vector under the ordered object, reached as in TreeBuilder, so members can be read and
    // added by place without a key search.
    auto& members = static_cast<Members&>(j.get_ref<Json::object_t&>());
    // Places are sorted instead of members because a member's key is const and cannot be swapped
    // or assigned. TreeBuilder leaves no key twice in an object, so the order is the same however
    // the sort treats ties.
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    Json sorted = Json::object();
    auto& out = static_cast<Members&>(sorted.get_ref<Json::object_t&>());
    out.reserve(members.size());
    for (std::size_t i : order) {
        // The value is sorted inside before it moves. Each place occurs once in `order`, so no
        // member is moved from twice; its const key is copied.
        SortKeys(members[i].second);
        out.emplace_back(members[i].first, std::move(members[i].second));
    }
    // Assigned last, since `members` refers into `j` until the loop is done.
    j = std::move(sorted);
}

// Extras: the value the file holds, or null when there is none. Its
// objects' members come in key order, as they always have (user
// properties are listed in that order).
Json TakeExtras(Json& o) {
    // The value is moved out of the tree and a null stays behind under "extras", so this gives an
    // object's extras once only. That is why the parse functions which call it take their object
    // as non-const. An explicit null in the file and no extras at all both come back as null.
    if (!o.is_object())
        return nullptr;
    auto it = o.find("extras");
    if (it == o.end())
        return nullptr;
    Json extras = std::move(*it);
    SortKeys(extras);
    return extras;
}

// Extension objects are read as plain values, in which a null, and an
// array or object holding nothing but such, is no value at all: it does
// not count as an element or a member. Numbers read as the integers (cut
// to int) or the doubles they are.
bool Vanishes(const Json& j) {
    // An empty array or object vanishes too, because all_of over nothing is true. So [null, {}]
    // vanishes while [null, 0] does not. The default case takes null and the kinds that JSON text
    // cannot hold.
    switch (j.type()) {
    case Json::value_t::array:
    case Json::value_t::object:
        return std::all_of(j.begin(), j.end(), [](const Json& e) { return Vanishes(e); });
    case Json::value_t::boolean:
    case Json::value_t::string:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return false;
    default:
        return true;
    }
}

// The value must be a number, since nlohmann's get throws on a string or an object; the caller
// tests for that first. Integers are cut as in GetInt(), so 4294967296 gives 0.0.
double ValueNumber(const Json& j) {
    if (j.is_number_integer())
        return double(static_cast<int>(j.get<std::int64_t>()));
    return j.get<double>();
}

// The extension named `name` among `o`'s extensions, when it is an object.
const Json* Extension(const Json& o, const char* name) {
    // Null stands for every way of not having it: no "extensions", one that is not an object, no
    // member of that name, or a member that is not an object.
    const Json* extensions = Find(o, "extensions");
    if (!extensions || !extensions->is_object())
        return nullptr;
    const Json* e = Find(*extensions, name);
    return e && e->is_object() ? e : nullptr;
}

// ---------------------------------------------------------------- data

const char* const kDataUriHeaders[] = {
    "data:application/octet-stream;base64,",
    "data:image/jpeg;base64,",
    "data:image/png;base64,",
    "data:image/bmp;base64,",
    "data:image/gif;base64,",
    "data:text/plain;base64,",
    "data:application/gltf-buffer;base64,",
};
// The MIME type each header gives an image (none for plain buffer data).
const char* const kDataUriMimeTypes[] = {"", "image/jpeg", "image/png", "image/bmp", "image/gif", "text/plain", ""};

// The header `uri` starts with, or -1 when it is not a data URI.
int DataUriHeader(std::string_view uri) {
    // The number returned indexes both tables above, so they must keep the same order and length.
    // The writer also takes entry 0 as the header of its own buffer. rfind with position 0
    // compares at the start only, and letter case counts. A data URI with a header not listed
    // gives -1, and a buffer's is then looked up as a file name.
    for (int h = 0; h < int(std::size(kDataUriHeaders)); ++h)
        if (uri.rfind(kDataUriHeaders[h], 0) == 0)
            return h;
    return -1;
}

// -1 marks a character outside the alphabet, '=' included. Base64Digits() stops at the first one,
// so Base64Decode() never meets it as long as it gets that count.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Base64 text is read up to its first '=' or character outside the
// alphabet; a last group of n characters gives n - 1 bytes.
std::size_t Base64Digits(std::string_view text) {
    // "QUJD RA==" counts 4 digits, because the blank ends the text there.
    std::size_t n = 0;
    while (n < text.size() && Base64Value(static_cast<unsigned char>(text[n])) >= 0)
        ++n;
    return n;
}

// Seven digits give 3 bytes for the full group and 2 for the three left over, 5 in all. Five
// digits give 3, since a single leftover digit holds six bits and makes no byte.
std::size_t Base64DecodedSize(std::size_t digits) { return digits / 4 * 3 + (digits % 4 ? digits % 4 - 1 : 0); }

// `digits` must come from Base64Digits() on the same text: a character outside the alphabet would
// put -1, all bits set, into the group. What `out` held before is replaced.
void Base64Decode(std::string_view text, std::size_t digits, std::vector<unsigned char>& out) {
    out.resize(Base64DecodedSize(digits));
    std::size_t o = 0;
    std::uint32_t group = 0;
    int have = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        // Six bits are added per digit, so four fill 24 bits. "TWFu" has the values 19, 22, 5 and
        // 46, which make 0x4D616E, the bytes of "Man".
        group = group << 6 | std::uint32_t(Base64Value(static_cast<unsigned char>(text[i])));
        if (++have == 4) {
            out[o++] = static_cast<unsigned char>(group >> 16);
            out[o++] = static_cast<unsigned char>(group >> 8);
            out[o++] = static_cast<unsigned char>(group);
            group = 0;
            have = 0;
        }
    }
    if (have > 1) {
        // The short group is shifted up to where a full one would have its bits, so the same byte
        // positions apply. "TQ" holds 0x4D0; two digits are lacking, so it moves up by 12 bits to
        // 0x4D0000 and gives the byte 0x4D.
        group <<= 6 * (4 - have);
        out[o++] = static_cast<unsigned char>(group >> 16);
        if (have > 2)
            out[o++] = static_cast<unsigned char>(group >> 8);
    }
}

// Writes exactly Base64Size(size) characters and no terminator; the caller provides that room.
void Base64Encode(const unsigned char* data, std::size_t size, unsigned char* out) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t g = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        *out++ = alphabet[g >> 18];
        *out++ = alphabet[(g >> 12) & 63];
        *out++ = alphabet[(g >> 6) & 63];
        *out++ = alphabet[g & 63];
    }
    // One byte left over gives two digits and "==", two bytes give three digits and "=". The
    // missing bytes count as zero bits in the last digit.
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t g = std::uint32_t(data[i]) << 16 | (two ? std::uint32_t(data[i + 1]) << 8 : 0u);
        *out++ = alphabet[g >> 18];
        *out++ = alphabet[(g >> 12) & 63];
        *out++ = two ? alphabet[(g >> 6) & 63] : '=';
        *out++ = '=';
    }
}

// Rounded up to whole groups of three: 4 bytes take (4 + 2) / 3 * 4 = 8 characters, and 0 bytes
// take none.
std::size_t Base64Size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Percent-decoding of a buffer's URI as the reader has always done it:
// '+' is a space, and "%" takes the next two characters as hex digits
// (anything else counts as 0) when two follow it.
std::string UrlDecode(const std::string& s) {
    // "a%20b+c" becomes "a b c", and a "%4" at the very end is kept as it stands. DecodeUri() at
    // the end of the file is stricter: it leaves '+' alone and decodes only where two real hex
    // digits follow.
    auto hex = [](unsigned char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && s.size() > i + 2) {
            out += char((hex(static_cast<unsigned char>(s[i + 1])) << 4) | hex(static_cast<unsigned char>(s[i + 2])));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The deepest nesting of objects and arrays in JSON text and about how
// many values it holds (every object, array and separated member or
// element), counted on the text itself (strings skipped) without parsing it.
struct JsonShape {
    std::size_t depth = 0;
    std::size_t values = 0;
};

// For {"a":[1,2,3]} the two openings count 2 each and the two commas 1 each, so the depth is 2 and
// the count 6, against 5 real values. An empty container counts 2 as well, so the estimate leans
// high. Damaged text only gives odd numbers here; the parser reports the damage.
JsonShape JsonShapeOf(const unsigned char* text, std::size_t size) {
    JsonShape shape;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            shape.depth = std::max(shape.depth, ++depth);
            shape.values += 2; // the container and its first member
        } else if (c == ',') {
            ++shape.values;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // The test on `depth` keeps a stray closing bracket from wrapping the unsigned counter
            // to a huge depth.
            --depth;
        }
    }
    return shape;
}

// Why the reader refuses JSON text of that shape in a file of `fileBytes`
// (nesting too deep, more values than the run's memory budget for such a
// file takes); empty when it reads it. `memoryBase` is the budget's fixed
// allowance.
std::string JsonRefusal(const JsonShape& shape, std::size_t fileBytes,
                        std::uint64_t memoryBase = platform::limits::kRunMemoryBase) {
    // Depth comes first because it protects the recursion, whatever the memory budget says. The
    // reader calls this before parsing, and Encode() calls it on its own output, so both sides
    // apply one rule.
    if (shape.depth > GltfLimits::kMaxJsonDepth)
        return "its JSON nests objects and arrays deeper than the reader allows (" +
               std::to_string(GltfLimits::kMaxJsonDepth) + " levels)";
    // The product is taken in 64 bits. The count named at the end of the message is the budget
    // divided by the bytes per value, that is, the largest number of values that would still have
    // passed.
    if (const std::uint64_t budget = platform::limits::RunMemoryBudget(fileBytes, memoryBase);
        std::uint64_t(shape.values) * GltfLimits::kJsonValueBytes > budget)
        return "its JSON holds about " + std::to_string(shape.values) +
               " values, more than the memory a file of its size may take allows (" +
               std::to_string(budget / GltfLimits::kJsonValueBytes) + ")";
    return {};
}

// The member of the top-level object whose value holds the most values
// (as JsonShapeOf counts them), with that count.
std::pair<std::string, std::size_t> LargestJsonMember(const unsigned char* text, std::size_t size) {
    // For {"nodes":[{},{}],"scene":0} the array counts 2, each inner object 2 and the comma
    // between them 1, so the answer is "nodes" with 7. "scene" has a plain value and counts 0. A
    // member must count more than 0 to be named at all, and of equal members the first stays.
    // Encode() uses this to say which part of a refused scene is too large.
    std::pair<std::string, std::size_t> largest, current;
    std::size_t depth = 0;
    bool inString = false, key = false;
    // Takes stock of the member just ended. It runs at a comma on the top level and at the closing
    // brace of the root, since the last member has no comma after it.
    auto close = [&] {
        if (current.second > largest.second)
            largest = current;
        current = {};
    };
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            else if (key)
                current.first += char(c);
        } else if (c == '"') {
            // Once the current member has a name, a further string on the top level is its value
            // and is not taken as one. Escaped characters are left out of the name, which serves
            // only for the message.
            inString = true;
            // A string at the top level that starts a member is its name.
            key = depth == 1 && current.first.empty();
        } else if (c == '{' || c == '[') {
            // The root object's own opening brings the depth to 1 and counts for no member.
            if (++depth >= 2)
                current.second += 2;
        } else if (c == ',') {
            if (depth == 1)
                close();
            else if (depth >= 2)
                ++current.second;
        } else if ((c == '}' || c == ']') && depth > 0) {
            if (--depth == 0)
                close();
        }
    }
    return largest;
}

// External files of one read: only regular files inside the scene's
// folder, and no more bytes in all than the buffer budget leaves. Without
// a folder (bytes read from memory) none can be read.
struct ExternalFiles {
    // When this is false the other members keep their initial values. ReadGltfDocumentFromMemory()
    // sets all four together once the folder has been resolved.
    bool allowed = false;
    std::string base;          // the folder as given, where names are looked up
    fs::path folder;           // canonical
    // Lowered by each file read whole. The caller works out from what is left how many bytes came
    // from outside the main file.
    std::size_t remaining = 0; // bytes still allowed
};

// With a folder this only asks whether the name exists; a directory passes here and is refused in
// ReadExternalFile(). Without one it tries to open the file, so that a name which exists is
// reported as not readable here and any other as not found.
bool ExternalFileExists(const ExternalFiles& files, const std::string& path) {
    if (files.allowed) {
        std::error_code ec;
        return fs::exists(fs::path(path), ec);
    }
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool ReadExternalFile(ExternalFiles& files, const std::string& path, std::vector<unsigned char>& out,
                      std::string& err) {
    // Adds the reason and gives false, so each refusal is a single return. The reasons are
    // fragments; LoadExternal() puts the path in front of them.
    auto refuse = [&](const std::string& why) {
        err += why;
        return false;
    };
    if (!files.allowed)
        return refuse("external file \"" + path + "\" cannot be read here\n");
    std::error_code ec;
    // Both this path and `files.folder` are canonical, so they can be compared by component. With
    // the folder /a/scene, the file /a/scene2/x.bin is outside, since "scene2" differs from
    // "scene", though as plain text the one path starts with the other. A link inside the folder
    // is judged by where it leads.
    const fs::path real = fs::canonical(fs::path(path), ec);
    if (ec)
        return refuse("it cannot be found");
    // Inside the folder: the folder is a prefix of the real path, component
    // by component (links and ".." are resolved by canonical()).
    if (std::mismatch(files.folder.begin(), files.folder.end(), real.begin(), real.end()).first != files.folder.end())
        return refuse("it is outside the scene's folder");
    // Opened once, and checked through the descriptor it is read from.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refuse(std::string("it cannot be opened (") + std::strerror(errno) + ")");
    struct stat st {};
    // The type is asked of the open descriptor, so the file checked is the one read even if the
    // name is changed meanwhile. The open above must not block because the type is not known until
    // this point.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is not a regular file");
    }
    const std::size_t size = std::size_t(st.st_size);
    // Checked before the buffer is sized, so a file that is too large costs no memory.
    if (size > files.remaining) {
        ::close(fd);
        return refuse("the scene's buffers and images would take more than the reader allows (" +
                      std::to_string(GltfLimits::kMaxBufferBytes) + " bytes)");
    }
    out.resize(size);
    // The size is the one fstat gave. Fewer bytes read, for example because the file shrank,
    // counts as a failure and never as a short buffer.
    const std::size_t done = platform::ReadAll(fd, out.data(), size);
    ::close(fd);
    if (done != size)
        return refuse("it cannot be read whole");
    // Charged only when the file was read whole. The size was compared with `remaining` above, so
    // this cannot wrap.
    files.remaining -= size;
    return true;
}

// Trailing breaks and blanks go first, so a text made of nothing else comes out empty and the
// caller puts a general message in its place.
std::string FirstLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (auto nl = text.find('\n'); nl != std::string::npos)
        text = text.substr(0, nl);
    return text;
}

// ---------------------------------------------------------------- reading

int ComponentCount(const std::string& type) {
    // 0 stands for an unknown type, and ParseAccessor() refuses it. MAT2 and VEC4 both give 4 and
    // cannot be told apart afterwards; TypeName() writes 4 as VEC4.
    static const std::pair<const char*, int> kTypes[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                                         {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    for (const auto& [name, count] : kTypes)
        if (type == name)
            return count;
    return 0;
}

// ParseAccessor() lets through the whole range from kByte to 5130, in which some codes are not
// listed here. They give 0, and Accessors() refuses them by that.
int ComponentSize(int componentType) {
    switch (componentType) {
    case kByte:
    case kUnsignedByte:
        return 1;
    case kShort:
    case kUnsignedShort:
        return 2;
    case kUnsignedInt:
    case kFloat:
        return 4;
    default:
        return 0;
    }
}

// A buffer's bytes: a .glb's binary chunk is used where it lies in the
// file's bytes; data URIs and external files are decoded or read into
// `owned`.
struct Buffer {
    // Filled for data URIs and external files, empty for a binary chunk. A move of the Buffer
    // hands over the heap block, so pointers from data() stay good when `buffers_` grows.
    std::vector<unsigned char> owned;
    // Points into the file's bytes, which belong to the caller and must outlive the Reader.
    const unsigned char* borrowed = nullptr;
    // The length the file declares. For a borrowed chunk it may be less than the chunk, and it is
    // the limit every view is checked against.
    std::size_t size = 0;
    const unsigned char* data() const { return borrowed ? borrowed : owned.data(); }
};

struct BufferView {
    // As the file claims it. It is compared with the buffer table in CheckedView() before use;
    // ParseImage() makes an earlier check of its own.
    int buffer = -1;
    std::size_t byteOffset = 0;
    std::size_t byteLength = 0;
    // 0 means none was given, and the elements then lie side by side.
    std::size_t byteStride = 0;
};

// An accessor as the file describes it, before its values are decoded.
struct AccessorHeader {
    // -1 means the accessor has no view. Its values then stay the zeros that Accessors() starts
    // from.
    int bufferView = -1;
    std::size_t byteOffset = 0;
    int componentType = 0;
    std::size_t count = 0;
    int components = 0;
    bool normalized = false;
    bool sparse = false;
    std::string name;
};

// Every scene is kept until the root's "scene" has been read. Scene() then moves the chosen one
// into the document, and the others go away with the reader.
struct SceneEntry {
    std::vector<int> nodes;
    std::string name;
    Json extras;
};

// Reads one file's JSON tree into a Document. Parse() reads what the file
// must hold to be read at all; Check() then checks every index and byte
// range and decodes the accessors.
class Reader {
public:
    // Both references must outlive the reader. One Reader serves one file: Parse() appends to its
    // tables and does not clear them, and Check() is to be called after it has succeeded.
    Reader(Document& d, ExternalFiles& external) : d_(d), external_(external) {}

    // The JSON text and, for a .glb, its binary chunk (null when it has
    // none). False with `err` set when the file cannot be read as glTF.
    bool Parse(const char* json, std::size_t size, bool binary, const unsigned char* bin, std::size_t binSize) {
        // The chunk's pointer is stored, not its bytes. With `binary_` set, a buffer without a URI
        // means this chunk.
        binary_ = binary;
        bin_ = bin;
        binSize_ = binSize;
        if (size < 4) {
            err = "JSON string too short.\n";
            return false;
        }
        {
            // The builder has a scope of its own, so its stack and key maps are gone before the
            // tree is walked.
            TreeBuilder builder;
            if (!Json::sax_parse(json, json + size, &builder)) {
                err = builder.error.empty() ? std::string("the JSON could not be parsed") : builder.error;
                return false;
            }
            root_ = std::move(builder.result);
        }
        if (!root_.is_object()) {
            err = "Root element is not a JSON object\n";
            return false;
        }
        // A missing "asset", one that is no object and one without a text version all get the same
        // message. The pointer is not const because the extras are moved out below.
        Json* asset = nullptr;
        if (auto it = root_.find("asset"); it != root_.end() && it->is_object())
            asset = &*it;
        if (!asset || !Find(*asset, "version") || !Find(*asset, "version")->is_string()) {
            err += "\"asset\" object not found in .gltf or not an object type\n";
            return false;
        }
        // Whether the version is one the reader takes is decided by the caller, after the whole
        // parse; so a damaged file is reported as damaged before its version is looked at.
        StringProp(&version, err, *asset, "version", true, "Asset");
        StringProp(&d_.generator, err, *asset, "generator", false, "Asset");
        d_.assetExtras = TakeExtras(*asset);
        // An entry that is no string is kept as an empty one, so the list has as many entries as
        // the file's.
        if (const Json* used = Find(root_, "extensionsUsed"); used && used->is_array())
            for (const Json& e : *used)
                d_.extensionsUsed.push_back(e.is_string() ? e.get<std::string>() : std::string());

        // The order of these reads is part of the behaviour. Images are checked against the
        // buffers and views, and mesh indices against the accessors and views, so those tables
        // must be full by then. With several faults in a file, the order also decides which is
        // told first.
        if (!Each("buffers", "`buffers' does not contain an JSON object.", [&](Json& o) { return ParseBuffer(o); }))
            return false;
        if (!Each("bufferViews", "`bufferViews' does not contain an JSON object.",
                  [&](Json& o) { return ParseBufferView(o); }))
            return false;
        if (!Each("accessors", "`accessors' does not contain an JSON object.",
                  [&](Json& o) { return ParseAccessor(o); }))
            return false;
        if (!Each("meshes", "`meshes' does not contain an JSON object.", [&](Json& o) { return ParseMesh(o); }))
            return false;
        // Indices must come from an accessor with a buffer view.
        for (const MeshEntry& me : d_.meshes)
            for (const Primitive& p : me.primitives) {
                // Any negative value is passed over here. Meshes() later takes only -1 as "no
                // indices", so a value such as -5 is refused there as an accessor that does not
                // exist.
                if (p.indices <= -1)
                    continue;
                if (std::size_t(p.indices) >= headers_.size()) {
                    err += "primitive indices accessor out of bounds";
                    return false;
                }
                // Stricter than for other accessors: attributes may point to one without a view,
                // whose values are zeros, but indices may not.
                const int view = headers_[std::size_t(p.indices)].bufferView;
                if (view < 0 || std::size_t(view) >= views_.size()) {
                    err += "accessor[" + std::to_string(p.indices) + "] invalid bufferView";
                    return false;
                }
            }
        if (!Each("nodes", "`nodes' does not contain an JSON object.", [&](Json& o) { return ParseNode(o); }))
            return false;
        if (!Each("scenes", "`scenes' does not contain an JSON object.", [&](Json& o) {
                // The answer of IntArrayProp() is not looked at, so a scene without a usable
                // "nodes" is kept with the roots read up to that point, perhaps none.
                SceneEntry s;
                IntArrayProp(&s.nodes, o, "nodes");
                StringProp(&s.name, err, o, "name", false);
                s.extras = TakeExtras(o);
                scenes_.push_back(std::move(s));
                return true;
            }))
            return false;
        // A "scene" that is not an integer leaves -1 in place, and Scene() then takes the first
        // one.
        if (const Json* scene = Find(root_, "scene"))
            GetInt(*scene, defaultScene_);
        if (!Each("materials", "`materials' does not contain an JSON object.",
                  [&](Json& o) { return ParseMaterial(o); }))
            return false;
        // With no fixed text given, Each() makes a message that carries the image's number.
        if (!Each("images", nullptr, [&](Json& o) { return ParseImage(o); }))
            return false;
        if (!Each("textures", "`textures' does not contain an JSON object.", [&](Json& o) { return ParseTexture(o); }))
            return false;
        if (!Each("animations", "`animations' does not contain an JSON object.",
                  [&](Json& o) { return ParseAnimation(o); }))
            return false;
        if (!Each("skins", "`skins' does not contain an JSON object.", [&](Json& o) { return ParseSkin(o); }))
            return false;
        // The samplers' content is not used. The walk only makes sure each is an object.
        if (!Each("samplers", "`samplers' does not contain an JSON object.", [](Json&) { return true; }))
            return false;
        if (!Each("cameras", "`cameras' does not contain an JSON object.", [&](Json& o) { return ParseCamera(o); }))
            return false;
        return ParseLights();
    }

    // Checks the document against the file's tables and decodes the
    // accessors; returns an empty string or the problem.
    std::string Check(std::uint64_t inputBytes) {
        // `inputBytes` covers the file and the external files read for it, since both give data to
        // decode. Budget() must run first: it goes by the claimed counts, before any memory is
        // taken for them.
        budget_ = platform::limits::RunMemoryBudget(inputBytes);
        if (auto e = Budget(); !e.empty())
            return e;
        // From here on `d_.accessors` has one entry per accessor header. Meshes(), Skins() and
        // Animations() index it and look at the decoded values, so they have to come later.
        if (auto e = Accessors(); !e.empty())
            return e;
        if (auto e = Images(); !e.empty())
            return e;
        if (auto e = Textures(); !e.empty())
            return e;
        if (auto e = Materials(); !e.empty())
            return e;
        if (auto e = Meshes(); !e.empty())
            return e;
        if (auto e = Skins(); !e.empty())
            return e;
        // Nodes() also fills `parents_`, without which Scene() could not tell a root from a child.
        if (auto e = Nodes(); !e.empty())
            return e;
        if (auto e = Scene(); !e.empty())
            return e;
        if (auto e = Animations(); !e.empty())
            return e;
        return {};
    }

    // It may hold lines even when Parse() succeeds, since optional or skipped parts leave notes
    // and the read goes on. It is meant to be looked at only after a failure, and then its first
    // line is the one shown.
    std::string err;     // what Parse() found, a line each
    std::string version; // the asset's

private:
    // Calls `parse` on each element of the root's array `member` (when it
    // is an array); an element that is not an object stops the read.
    template <class F>
    bool Each(const char* member, const char* notObject, F parse) {
        // A member that is absent or not an array counts as an empty list and is no error.
        auto it = root_.find(member);
        if (it == root_.end() || !it->is_array())
            return true;
        std::size_t index = 0;
        // The element is passed as non-const because the parse functions move extras out of it.
        for (Json& o : *it) {
            if (!o.is_object()) {
                err +=
                    notObject ? std::string(notObject) : "image[" + std::to_string(index) + "] is not a JSON object.";
                return false;
            }
            if (!parse(o))
                return false;
            ++index;
        }
        return true;
    }

    bool ParseBuffer(const Json& o) {
        std::size_t byteLength = 0;
        // Required for every kind of buffer, since it is compared with what the data really gives.
        if (!UnsignedProp(&byteLength, err, o, "byteLength", true, "Buffer"))
            return false;
        std::string uri;
        StringProp(&uri, err, o, "uri", false, "Buffer");
        // No return here. An empty name is no data URI, so the read goes on to LoadExternal(),
        // which fails on it; this line then stands first and is the one reported.
        if (!binary_ && uri.empty())
            err += "'uri' is missing from non binary glTF file buffer.\n";
        Buffer b;
        if (binary_ && uri.empty()) {
            // The binary chunk, used where it lies.
            if (binSize_ == 0 || bin_ == nullptr) {
                err += "Invalid binary data in `Buffer', or GLB with empty BIN chunk.\n";
                return false;
            }
            // The chunk may be longer, as it is padded to a multiple of 4. The buffer keeps the
            // declared length, so no view can reach into the padding.
            if (byteLength > binSize_) {
                err += "Invalid `byteLength'. Must be equal or less than binary size: `byteLength' = " +
                       std::to_string(byteLength) + ", binary size = " + std::to_string(binSize_) + "\n";
                return false;
            }
            if (byteLength == 0) {
                err += "Invalid `byteLength'. A buffer holds at least one byte.\n";
                return false;
            }
            b.borrowed = bin_;
            b.size = byteLength;
        } else if (const int header = DataUriHeader(uri); header >= 0) {
            const std::string_view text = std::string_view(uri).substr(std::strlen(kDataUriHeaders[header]));
            // The size is worked out from the number of digits before anything is decoded, so a
            // length that does not match costs no allocation. A text of "AAAA" holds 3 bytes and
            // needs a byteLength of exactly 3.
            const std::size_t digits = Base64Digits(text);
            const std::size_t size = Base64DecodedSize(digits);
            if (size == 0 || size != byteLength) {
                err += "Failed to decode 'uri' : " + uri + " in Buffer\n";
                return false;
            }
            Base64Decode(text, digits, b.owned);
            b.size = size;
        } else {
            // Only a file name is percent-decoded; the data URI above was taken as it stands.
            if (!LoadExternal(UrlDecode(uri), byteLength, b.owned))
                return false;
            b.size = b.owned.size();
        }
        // Each buffer is added or stops the read, so its place here equals its index in the file.
        // The same holds for `views_` and `headers_`.
        buffers_.push_back(std::move(b));
        return true;
    }

    // An external buffer, looked up beside the file and then in the
    // working folder (where the folder check refuses it).
    bool LoadExternal(const std::string& name, std::size_t byteLength, std::vector<unsigned char>& out) {
        std::string path;
        // The first folder in which the name exists decides, even if the file is refused
        // afterwards. The parts are joined as text, so a name that starts with '/' is still looked
        // up below the folder.
        for (const std::string& folder : {external_.base, std::string(".")}) {
            const std::string joined = folder.empty() ? name : folder + (folder.back() == '/' ? "" : "/") + name;
            if (ExternalFileExists(external_, joined)) {
                path = joined;
                break;
            }
        }
        // An empty name joins to the folder itself, which does exist, so it needs this test of its
        // own.
        if (path.empty() || name.empty()) {
            err += "File not found : " + name + "\n";
            return false;
        }
        // The reason is collected apart, so that one line can name the path and then the cause.
        std::string why;
        if (!ReadExternalFile(external_, path, out, why)) {
            err += "File read error : " + path + " : " + why + "\n";
            return false;
        }
        if (out.empty()) {
            err += "File is empty : " + path + "\n";
            return false;
        }
        // Unlike the binary chunk, an external file must have exactly the declared length.
        if (out.size() != byteLength) {
            err += "File size mismatch : " + path + ", requestedBytes " + std::to_string(byteLength) + ", but got " +
                   std::to_string(out.size()) + "\n";
            out.clear();
            return false;
        }
        return true;
    }

    bool ParseBufferView(const Json& o) {
        BufferView v;
        if (!IntProp(&v.buffer, err, o, "buffer", true, "BufferView"))
            return false;
        UnsignedProp(&v.byteOffset, err, o, "byteOffset", false);
        v.byteLength = 1;
        if (!UnsignedProp(&v.byteLength, err, o, "byteLength", true, "BufferView"))
            return false;
        if (!UnsignedProp(&v.byteStride, err, o, "byteStride", false))
            v.byteStride = 0;
        // 0 passes and means no stride. 12 is accepted; 6 is not, being no multiple of 4, and
        // neither is 256, being above the limit.
        if (v.byteStride > 252 || v.byteStride % 4 != 0) {
            err +=
                "Invalid `byteStride' value. `byteStride' must be the multiple of 4 : " + std::to_string(v.byteStride) +
                "\n";
            return false;
        }
        views_.push_back(v);
        return true;
    }

    bool ParseAccessor(const Json& o) {
        AccessorHeader a;
        // The index is only stored here. Accessors() checks it, together with the byte range, when
        // it decodes the values.
        IntProp(&a.bufferView, err, o, "bufferView", false);
        UnsignedProp(&a.byteOffset, err, o, "byteOffset", false);
        BoolProp(&a.normalized, o, "normalized");
        std::size_t componentType = 0;
        if (!UnsignedProp(&componentType, err, o, "componentType", true, "Accessor"))
            return false;
        if (!UnsignedProp(&a.count, err, o, "count", true, "Accessor"))
            return false;
        std::string type;
        if (!StringProp(&type, err, o, "type", true, "Accessor"))
            return false;
        a.components = ComponentCount(type);
        if (a.components == 0) {
            err += "Unsupported `type` for accessor object. Got \"" + type + "\"\n";
            return false;
        }
        StringProp(&a.name, err, o, "name", false);
        // Read as an unsigned number, so a negative code was already refused. The upper limit
        // keeps the cast to int below within range.
        if (componentType < std::size_t(kByte) || componentType > 5130) {
            err += "Invalid `componentType` in accessor. Got " + std::to_string(componentType) + "\n";
            return false;
        }
        a.componentType = int(componentType);
        if (const Json* sparse = Find(o, "sparse")) {
            // Refused later, by name; here only its required parts count.
            a.sparse = true;
            int unused = 0;
            if (!IntProp(&unused, err, *sparse, "count", true, "SparseAccessor"))
                return false;
            const Json* indices = Find(*sparse, "indices");
            if (!indices) {
                // Set rather than added to, which drops the notes gathered so far and makes this
                // the line shown.
                err = "the sparse object of this accessor doesn't have indices";
                return false;
            }
            const Json* values = Find(*sparse, "values");
            if (!values) {
                err = "the sparse object of this accessor doesn't have values";
                return false;
            }
            if (!IntProp(&unused, err, *indices, "bufferView", true, "SparseAccessor") ||
                !IntProp(&unused, err, *indices, "componentType", true, "SparseAccessor") ||
                !IntProp(&unused, err, *values, "bufferView", true, "SparseAccessor"))
                return false;
        }
        headers_.push_back(std::move(a));
        return true;
    }

    bool ParseMesh(Json& o) {
        MeshEntry me;
        StringProp(&me.name, err, o, "name", false);
        // A primitive that cannot be used leaves its line in `err` and is skipped, and the mesh
        // itself is kept. Later messages number the primitives that were kept, not those in the
        // file.
        if (auto it = o.find("primitives"); it != o.end() && it->is_array())
            for (Json& p : *it) {
                Primitive po;
                if (ParsePrimitive(p, po))
                    me.primitives.push_back(std::move(po));
            }
        me.extras = TakeExtras(o);
        d_.meshes.push_back(std::move(me));
        return true;
    }

    // A primitive without its attributes is left out of its mesh.
    bool ParsePrimitive(Json& o, Primitive& p) {
        IntProp(&p.material, err, o, "material", false);
        IntProp(&p.mode, err, o, "mode", false);
        // A negative mode is replaced with 4, which is glTF's default, triangles.
        if (p.mode < 0)
            p.mode = 4;
        IntProp(&p.indices, err, o, "indices", false);
        const Json* attributes = Find(o, "attributes");
        if (!attributes) {
            err += "'attributes' property is missing in Primitive.\n";
            return false;
        }
        if (!attributes->is_object()) {
            err += "'attributes' property is not an object.\n";
            return false;
        }
        for (auto it = attributes->begin(); it != attributes->end(); ++it) {
            int index = 0;
            // One attribute whose value is no integer drops the whole primitive, not just that
            // attribute.
            if (!GetInt(*it, index)) {
                err += "'attributes' value is not an integer type.\n";
                return false;
            }
            // The accessor index is not checked yet. Budget() tests its range for itself, and
            // Meshes() refuses a wrong one by name.
            p.attributes[it.key()] = index;
        }
        p.extras = TakeExtras(o);
        return true;
    }

    bool ParseNode(Json& o) {
        Node n;
        StringProp(&n.name, err, o, "name", false);
        IntProp(&n.skin, err, o, "skin", false);
        // A matrix, or else translation, rotation and scale; each is used
        // when it has the right number of values.
        std::vector<double> matrix, t, r, s;
        // The three parts are read only when no array of plain numbers stands under "matrix". A
        // matrix with another count than 16 is thus ignored, and the node keeps its default
        // placement.
        if (!NumberArrayProp(&matrix, o, "matrix")) {
            NumberArrayProp(&r, o, "rotation");
            NumberArrayProp(&s, o, "scale");
            NumberArrayProp(&t, o, "translation");
        }
        // The lengths are tested because the targets are fixed arrays, and a longer list would be
        // copied past their end.
        if (matrix.size() == 16) {
            n.hasMatrix = true;
            std::copy(matrix.begin(), matrix.end(), n.matrix.begin());
        }
        if (t.size() == 3)
            std::copy(t.begin(), t.end(), n.translation.begin());
        if (r.size() == 4)
            std::copy(r.begin(), r.end(), n.rotation.begin());
        if (s.size() == 3)
            std::copy(s.begin(), s.end(), n.scale.begin());
        IntProp(&n.mesh, err, o, "mesh", false);
        IntArrayProp(&n.children, o, "children");
        n.extras = TakeExtras(o);
        d_.nodes.push_back(std::move(n));
        return true;
    }

    // What a texture reference gives before it is copied into the material. `object` is set only
    // once an index was read, so a null there also says that there is no extension to look for. It
    // points into `root_`.
    struct TextureInfo {
        int index = -1;
        int texCoord = 0;
        double scale = 1.0;
        const Json* object = nullptr; // for its extensions
    };

    // A texture reference; one without an index counts as none.
    void ParseTextureInfo(const Json& o, TextureInfo& info, const char* parent, const char* factor = nullptr) {
        // A missing index adds a line to `err`, but the material is read on without this texture.
        if (!IntProp(&info.index, err, o, "index", true, parent))
            return;
        IntProp(&info.texCoord, err, o, "texCoord", false);
        // `factor` is the name under which this kind of reference keeps its number, "scale" or
        // "strength". Without one the scale stays at 1.
        if (factor)
            NumberProp(&info.scale, err, o, factor, false);
        info.object = &o;
    }

    // KHR_texture_transform on a texture reference.
    static void TextureTransform(const Json& o, TextureRef& ref) {
        const Json* t = Extension(o, "KHR_texture_transform");
        if (!t)
            return;
        // Anything but a finite number gives the fallback, so a broken entry leaves the value as
        // it was.
        auto number = [](const Json* v, double fallback) {
            if (!v || !v->is_number())
                return fallback;
            const double d = ValueNumber(*v);
            return std::isfinite(d) ? d : fallback;
        };
        auto pair = [&](const char* key, std::array<double, 2>& out) {
            const Json* v = Find(*t, key);
            if (!v || !v->is_array())
                return;
            // Elements that count as no value are left out before counting, so [null, 0.5, 0.25]
            // is read as the pair 0.5 and 0.25.
            std::vector<const Json*> values;
            for (const Json& e : *v)
                if (!Vanishes(e))
                    values.push_back(&e);
            // Each half falls back to its own old value: ["x", 2] keeps the first and sets the
            // second to 2. With any other number of values the pair is left alone.
            if (values.size() == 2)
                out = {number(values[0], out[0]), number(values[1], out[1])};
        };
        pair("offset", ref.uvOffset);
        pair("scale", ref.uvScale);
        ref.uvRotation = number(Find(*t, "rotation"), 0.0);
        // The extension's own "texCoord" takes the place of the one in the reference. A fraction
        // is cut, so 1.7 reads as 1.
        if (const Json* tc = Find(*t, "texCoord"); tc && tc->is_number())
            ref.texCoord = ToInt(number(tc, ref.texCoord));
        // Set whenever the extension is there, even if it is an empty object and no value has
        // changed.
        ref.transformed = true;
    }

    bool ParseMaterial(Json& o) {
        Material m;
        StringProp(&m.name, err, o, "name", false);
        std::vector<double> emissive;
        // A list with an element that is no number reads as absent and keeps the default colour;
        // only a list of numbers of the wrong length stops the file.
        if (NumberArrayProp(&emissive, o, "emissiveFactor")) {
            if (emissive.size() != 3) {
                err += "Array length of `emissiveFactor` parameter in material must be 3, but got " +
                       std::to_string(emissive.size()) + "\n";
                return false;
            }
            std::copy(emissive.begin(), emissive.end(), m.emissiveFactor.begin());
        }
        StringProp(&m.alphaMode, err, o, "alphaMode", false);
        // The mode is never left empty. WriteMaterial() leaves "OPAQUE" out of the file, so the
        // default goes both ways unchanged.
        if (m.alphaMode.empty())
            m.alphaMode = "OPAQUE";
        NumberProp(&m.alphaCutoff, err, o, "alphaCutoff", false);
        BoolProp(&m.doubleSided, o, "doubleSided");
        TextureInfo base, normal, emissiveTexture;
        if (const Json* pbr = Find(o, "pbrMetallicRoughness")) {
            // A base colour of the wrong length leaves the rest unread.
            std::vector<double> color;
            // The wrong length adds a line without stopping the file. The textures and factors in
            // the same object then keep their defaults.
            const bool colorRead = NumberArrayProp(&color, *pbr, "baseColorFactor");
            if (colorRead && color.size() != 4) {
                err += "Array length of `baseColorFactor` parameter in pbrMetallicRoughness must be 4, but got " +
                       std::to_string(color.size()) + "\n";
            } else {
                if (colorRead)
                    std::copy(color.begin(), color.end(), m.baseColorFactor.begin());
                if (const Json* t = Find(*pbr, "baseColorTexture"))
                    ParseTextureInfo(*t, base, "TextureInfo");
                if (const Json* t = Find(*pbr, "metallicRoughnessTexture")) {
                    // This texture is not kept in the material. It is read for the line it may add
                    // to `err`, as is the occlusion texture below.
                    TextureInfo unused;
                    ParseTextureInfo(*t, unused, "TextureInfo");
                }
                NumberProp(&m.metallicFactor, err, *pbr, "metallicFactor", false);
                NumberProp(&m.roughnessFactor, err, *pbr, "roughnessFactor", false);
            }
        }
        if (const Json* t = Find(o, "normalTexture"))
            ParseTextureInfo(*t, normal, "NormalTextureInfo", "scale");
        if (const Json* t = Find(o, "occlusionTexture")) {
            TextureInfo unused;
            ParseTextureInfo(*t, unused, "NormalTextureInfo", "strength");
        }
        if (const Json* t = Find(o, "emissiveTexture"))
            ParseTextureInfo(*t, emissiveTexture, "TextureInfo");
        // Copied after all references have been read. An `index` of -1 stands for no texture, and
        // the texture transform is looked up for the base colour only.
        m.baseColorTexture.index = base.index;
        m.baseColorTexture.texCoord = base.texCoord;
        if (base.object)
            TextureTransform(*base.object, m.baseColorTexture);
        m.normalTexture.index = normal.index;
        m.normalTexture.texCoord = normal.texCoord;
        m.normalTexture.scale = normal.scale;
        m.emissiveTexture.index = emissiveTexture.index;
        m.emissiveTexture.texCoord = emissiveTexture.texCoord;
        m.extras = TakeExtras(o);
        d_.materials.push_back(std::move(m));
        return true;
    }

    bool ParseImage(Json& o) {
        // Images are added one by one and a bad one stops the read, so the number of images so far
        // is this image's index in the file.
        const std::string idx = std::to_string(d_.images.size());
        Image im;
        // Mere presence counts, whatever the type, so a "uri" of the wrong type beside a
        // "bufferView" is still reported as both being given.
        const bool hasView = Find(o, "bufferView") != nullptr;
        const bool hasUri = Find(o, "uri") != nullptr;
        StringProp(&im.name, err, o, "name", false);
        if (hasView && hasUri) {
            err += "Only one of `bufferView` or `uri` should be defined, but both are defined for image[" + idx +
                   "] name = \"" + im.name + "\"\n";
            return false;
        }
        if (!hasView && !hasUri) {
            err +=
                "Neither required `bufferView` nor `uri` defined for image[" + idx + "] name = \"" + im.name + "\"\n";
            return false;
        }
        im.extras = TakeExtras(o);
        if (hasView) {
            if (!IntProp(&im.bufferView, err, o, "bufferView", true)) {
                err += "Failed to parse `bufferView` for image[" + idx + "] name = \"" + im.name + "\"\n";
                return false;
            }
            StringProp(&im.mimeType, err, o, "mimeType", false);
            if (im.bufferView != -1) {
                // A negative index turns into a huge unsigned number, so the one comparison
                // refuses it as well. Whether the view's bytes lie within the buffer is left to
                // Images().
                if (std::size_t(im.bufferView) >= views_.size()) {
                    err += "image[" + idx + "] bufferView \"" + std::to_string(im.bufferView) +
                           "\" not found in the scene.\n";
                    return false;
                }
                const int buffer = views_[std::size_t(im.bufferView)].buffer;
                if (std::size_t(buffer) >= buffers_.size()) {
                    err += "image[" + idx + "] buffer \"" + std::to_string(buffer) + "\" not found in the scene.\n";
                    return false;
                }
            }
        } else {
            std::string uri;
            // StringProp()'s own line goes into a string nobody reads, so the line reported is the
            // one below, which names the image.
            std::string ignored;
            if (!StringProp(&uri, ignored, o, "uri", true)) {
                err += "Failed to parse `uri` for image[" + idx + "] name = \"" + im.name + "\".\n";
                return false;
            }
            if (const int header = DataUriHeader(uri); header >= 0) {
                // Embedded as a data URI: its bytes are not kept, only its type.
                im.mimeType = kDataUriMimeTypes[header];
                const std::string_view text = std::string_view(uri).substr(std::strlen(kDataUriHeaders[header]));
                // The digits are counted to be sure there is at least one byte; nothing is
                // decoded.
                if (Base64DecodedSize(Base64Digits(text)) == 0) {
                    err += "Failed to decode 'uri' for image[" + idx + "] name = [" + im.name + "]\n";
                    return false;
                }
            } else {
                im.uri = std::move(uri);
            }
        }
        d_.images.push_back(std::move(im));
        return true;
    }

    bool ParseTexture(Json& o) {
        Texture t;
        // Both sources are only stored here; Textures() checks them once all images are known.
        IntProp(&t.source, err, o, "source", false);
        if (const Json* dds = Extension(o, "MSFT_texture_dds"))
            if (const Json* src = Find(*dds, "source"); src && src->is_number())
                t.ddsSource =
                    src->is_number_integer() ? static_cast<int>(src->get<std::int64_t>()) : ToInt(src->get<double>());
        t.extras = TakeExtras(o);
        StringProp(&t.name, err, o, "name", false);
        d_.textures.push_back(std::move(t));
        return true;
    }

    bool ParseAnimation(Json& o) {
        Animation an;
        if (const Json* channels = Find(o, "channels"); channels && channels->is_array())
            for (const Json& c : *channels) {
                // A channel without its sampler or target is left out.
                AnimationChannel ch;
                // `continue` drops this channel alone. No index read here refers to a channel, so
                // the others may move up.
                if (!IntProp(&ch.sampler, err, c, "sampler", true, "AnimationChannel")) {
                    err += "`sampler` field is missing in animation channels\n";
                    continue;
                }
                // A target that is absent or no object is not looked into. The channel then keeps
                // the node it was created with, and Animations() checks that one like any other.
                if (const Json* target = Find(c, "target"); target && target->is_object()) {
                    if (!IntProp(&ch.node, err, *target, "node", true)) {
                        err += "`node` field is missing in animation.channels.target\n";
                        continue;
                    }
                    if (!StringProp(&ch.path, err, *target, "path", true)) {
                        err += "`path` field is missing in animation.channels.target\n";
                        continue;
                    }
                }
                an.channels.push_back(std::move(ch));
            }
        if (const Json* samplers = Find(o, "samplers"); samplers && samplers->is_array())
            for (const Json& s : *samplers) {
                AnimationSampler sa;
                // A sampler without its parts stops the file, where a channel is merely skipped:
                // channels name samplers by place, and leaving one out would shift those after it.
                if (!IntProp(&sa.input, err, s, "input", true)) {
                    err += "`input` field is missing in animation.sampler\n";
                    return false;
                }
                StringProp(&sa.interpolation, err, s, "interpolation", false);
                if (!IntProp(&sa.output, err, s, "output", true)) {
                    err += "`output` field is missing in animation.sampler\n";
                    return false;
                }
                // An absent interpolation is stored as glTF's default, so users of the document
                // find a mode in each sampler.
                if (sa.interpolation.empty())
                    sa.interpolation = "LINEAR";
                an.samplers.push_back(std::move(sa));
            }
        StringProp(&an.name, err, o, "name", false);
        an.extras = TakeExtras(o);
        d_.animations.push_back(std::move(an));
        return true;
    }

    bool ParseSkin(Json& o) {
        Skin sk;
        StringProp(&sk.name, err, o, "name", false, "Skin");
        // This stop adds no line of its own. When nothing was noted before, the caller reports its
        // general sentence.
        if (!IntArrayProp(&sk.joints, o, "joints"))
            return false;
        IntProp(&sk.skeleton, err, o, "skeleton", false, "Skin");
        // Asked for as required so that its absence is noted, yet the answer is not looked at: a
        // skin without these matrices is kept.
        IntProp(&sk.inverseBindMatrices, err, o, "inverseBindMatrices", true, "Skin");
        sk.extras = TakeExtras(o);
        d_.skins.push_back(std::move(sk));
        return true;
    }

    // Cameras are not used, but one without its required parts makes the
    // file unreadable.
    bool ParseCamera(const Json& o) {
        std::string type;
        if (!StringProp(&type, err, o, "type", true, "Camera"))
            return false;
        // Takes the numbers, which are checked for being there and for their type, and for nothing
        // else.
        double unused = 0;
        if (type == "orthographic") {
            const Json* v = Find(o, "orthographic");
            if (!v) {
                err += "Orthographic camera description not found.\n";
                return false;
            }
            if (!v->is_object()) {
                err += "\"orthographic\" is not a JSON object.\n";
                return false;
            }
            for (const char* p : {"xmag", "ymag", "zfar", "znear"})
                if (!NumberProp(&unused, err, *v, p, true, "OrthographicCamera"))
                    return false;
        } else if (type == "perspective") {
            const Json* v = Find(o, "perspective");
            if (!v) {
                err += "Perspective camera description not found.\n";
                return false;
            }
            if (!v->is_object()) {
                err += "\"perspective\" is not a JSON object.\n";
                return false;
            }
            if (!NumberProp(&unused, err, *v, "yfov", true, "OrthographicCamera") ||
                !NumberProp(&unused, err, *v, "znear", true, "PerspectiveCamera"))
                return false;
        } else {
            err += "Invalid camera type: \"" + type + "\". Must be \"perspective\" or \"orthographic\"\n";
            return false;
        }
        return true;
    }

    // KHR_lights_punctual: not used either, checked the same way.
    bool ParseLights() {
        const Json* lights = Extension(root_, "KHR_lights_punctual");
        if (!lights)
            return true;
        const Json* list = Find(*lights, "lights");
        if (!list || !list->is_array())
            return true;
        for (const Json& light : *list) {
            std::string type;
            // A list element that is no object fails here as well, because its "type" cannot be
            // found. Of the light types only "spot" has a part of its own that must be present.
            if (!StringProp(&type, err, light, "type", true))
                return false;
            if (type == "spot") {
                const Json* spot = Find(light, "spot");
                if (!spot) {
                    err += "Spot light description not found.\n";
                    return false;
                }
                if (!spot->is_object()) {
                    err += "\"spot\" is not a JSON object.\n";
                    return false;
                }
            }
        }
        return true;
    }

    // ------------------------------------------------------------ checks

    static std::string Where(const char* kind, std::size_t i) { return std::string(kind) + " " + std::to_string(i); }
    // The sign is tested before the cast, since -1 as an unsigned number would be compared as the
    // largest one.
    static bool InRange(int index, std::size_t size) { return index >= 0 && std::size_t(index) < size; }

    // Buffer view `index`, which `user` names, checked to lie inside its
    // buffer; its view and first byte, or a message.
    std::string CheckedView(int index, const std::string& user, const BufferView*& view,
                            const unsigned char*& bytes) const {
        // The view index, the view's buffer and its byte range are checked in that order, because
        // each test uses what the one before has shown to exist. The outputs may be used only when
        // the returned text is empty.
        if (!InRange(index, views_.size()))
            return user + " refers to buffer view " + std::to_string(index) + ", which does not exist";
        view = &views_[std::size_t(index)];
        if (!InRange(view->buffer, buffers_.size()))
            return Where("buffer view", std::size_t(index)) + " refers to buffer " + std::to_string(view->buffer) +
                   ", which does not exist";
        const Buffer& data = buffers_[std::size_t(view->buffer)];
        // Written as a subtraction because offset + length could wrap. In a buffer of 100 bytes,
        // an offset of 90 and a length of 20 fail, as only 10 are left. The offset is tested
        // first, so the difference cannot go below zero.
        if (view->byteOffset > data.size || view->byteLength > data.size - view->byteOffset)
            return Where("buffer view", std::size_t(index)) + " lies outside buffer " + std::to_string(view->buffer) +
                   " (missing or short buffer data)";
        bytes = data.data() + view->byteOffset;
        return {};
    }

    // Decoded values are bounded by the bytes the file really holds (a
    // few accessors may share a view), never by the counts it claims.
    std::size_t Claimable() const {
        // Sixteen values per byte held, plus 1048576 so that small files and accessors without a
        // view have room, cut to the fixed limit. With 1000 bytes of buffers that makes 1064576,
        // if the limit is not lower.
        std::size_t bytes = 0;
        for (const Buffer& b : buffers_)
            bytes += b.size;
        return std::min(GltfLimits::kMaxDecodedValues, 16 * bytes + (std::size_t(1) << 20));
    }

    // The memory the meshes' vertices and indices and the animations' keys
    // will take once decoded and built into the scene, counted against the
    // run's budget before any accessor is decoded. Primitives sharing an
    // accessor count it each time: each becomes geometry of its own.
    std::string Budget() const {
        // An accessor that claims more values than the data could hold is
        // left to the accessors' own check, which names it.
        const std::size_t claimable = Claimable();
        std::uint64_t total = 0;
        // A wrong index counts nothing here and is named by the check of whoever uses it.
        auto count = [&](int accessor) -> std::uint64_t {
            if (!InRange(accessor, headers_.size()))
                return 0;
            const std::size_t claimed = headers_[std::size_t(accessor)].count;
            return claimed > claimable ? 0 : claimed;
        };
        auto add = [&](std::uint64_t items, std::uint64_t bytes) {
            // The sum stops at the largest number instead of wrapping, which would make a huge
            // scene look small. `bytes` is a divisor, so it must not be 0.
            total = items > (UINT64_MAX - total) / bytes ? UINT64_MAX : total + items * bytes;
            return total > budget_;
        };
        // `total` runs on over all meshes and animations, so the item named is the one that
        // crossed the limit and not necessarily the largest.
        auto over = [&](const std::string& who) {
            return who + " would take about " + std::to_string(total >> 20) + " MB with what comes before it" +
                   ", more than the memory a file of its size may take (" + std::to_string(budget_ >> 20) + " MB)";
        };
        for (std::size_t i = 0; i < d_.meshes.size(); ++i) {
            const auto& me = d_.meshes[i];
            for (const auto& pr : me.primitives) {
                const auto pos = pr.attributes.find("POSITION");
                // A primitive without positions adds no vertices, but its indices are still
                // counted. When the vertices alone cross the limit, the indices are not added, and
                // the message gives the sum up to there.
                const bool vertices =
                    pos != pr.attributes.end() && add(count(pos->second), GltfLimits::kMeshVertexBytes);
                if (vertices || add(count(pr.indices), GltfLimits::kMeshIndexBytes))
                    return over(Where("mesh", i) + (me.name.empty() ? "" : " ('" + me.name + "')"));
            }
        }
        for (std::size_t i = 0; i < d_.animations.size(); ++i) {
            const auto& an = d_.animations[i];
            // A sampler's keys at the dearest of the channels that use it.
            std::vector<std::uint64_t> keyBytes(an.samplers.size(), 0);
            for (const auto& ch : an.channels)
                if (ch.sampler >= 0 && std::size_t(ch.sampler) < an.samplers.size()) {
                    const std::uint64_t cost = ch.path == "rotation"      ? GltfLimits::kRotationKeyBytes
                                               : ch.path == "translation" ? GltfLimits::kTranslationKeyBytes
                                               : ch.path == "scale"       ? GltfLimits::kScaleKeyBytes
                                                                          : GltfLimits::kAnimationKeyBytes;
                    keyBytes[std::size_t(ch.sampler)] = std::max(keyBytes[std::size_t(ch.sampler)], cost);
                }
            // The number of keys is the count of the input accessor. A sampler that no channel
            // uses has a price of 0 and takes the general one, which also keeps add() from
            // dividing by zero.
            for (std::size_t s = 0; s < an.samplers.size(); ++s)
                if (add(count(an.samplers[s].input), keyBytes[s] ? keyBytes[s] : GltfLimits::kAnimationKeyBytes))
                    return over(Where("animation", i) + (an.name.empty() ? "" : " ('" + an.name + "')"));
        }
        return {};
    }

    // Values of one component type, read from `base` (`count` elements
    // `stride` bytes apart) into `out`.
    template <class Stored, class Out, class Convert>
    static void Decode(const unsigned char* base, std::size_t count, std::size_t stride, int components, Out* out,
                       Convert convert) {
        // Elements packed side by side and already of the output type are copied in one go.
        // `convert` is not called then, so for equal types it must give back its argument, as it
        // does for float and for unsigned 32-bit integers below.
        if (stride == sizeof(Stored) * std::size_t(components) && std::is_same_v<Stored, Out>) {
            std::memcpy(out, base, count * stride);
            return;
        }
        for (std::size_t e = 0; e < count; ++e) {
            const unsigned char* p = base + e * stride;
            for (int c = 0; c < components; ++c, p += sizeof(Stored)) {
                // Copied into a local value because a view may start at any byte, and reading
                // through a cast pointer needs alignment. The bytes are taken in the machine's
                // order, so this counts on a little-endian machine, the order glTF stores.
                Stored s;
                std::memcpy(&s, p, sizeof(Stored));
                *out++ = convert(s);
            }
        }
    }

    std::string Accessors() {
        // One allowance for all accessors together, since several may read the same bytes and each
        // gets a decoded copy.
        const std::size_t budget = Claimable();
        std::size_t total = 0;
        d_.accessors.reserve(headers_.size());
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            const AccessorHeader& a = headers_[i];
            Accessor out;
            out.name = a.name;
            out.componentType = a.componentType;
            out.normalized = a.normalized;
            out.components = a.components;
            out.count = a.count;
            const int csize = ComponentSize(a.componentType);
            if (out.components == 0 || csize == 0)
                return Where("accessor", i) + " has an invalid type or component type";
            if (a.sparse)
                return Where("accessor", i) + " is sparse, which is not supported";
            // The division comes first so that the product after it cannot overflow. `components`
            // is not 0 at this point, as the test above has returned for that.
            if (a.count > budget / std::size_t(out.components) || total + a.count * out.components > budget)
                return Where("accessor", i) + " claims more values than the reader allows";
            const std::size_t values = a.count * std::size_t(out.components);
            total += values;
            const std::size_t elemSize = std::size_t(csize) * out.components;
            // Normalized integers are stored as fractions in `floats`; other integers go to
            // `ints`. One of the two vectors is filled and the other stays empty.
            const bool asFloat = a.componentType == kFloat || a.normalized;

            const unsigned char* base = nullptr;
            std::size_t stride = elemSize;
            if (a.bufferView >= 0) {
                const BufferView* view = nullptr;
                const unsigned char* viewBytes = nullptr;
                if (auto e = CheckedView(a.bufferView, Where("accessor", i), view, viewBytes); !e.empty())
                    return e;
                if (view->byteStride != 0)
                    stride = view->byteStride;
                // An element wider than the stride would run into the next one. This also makes
                // the stride at least 1, so the division below is defined.
                if (stride < elemSize)
                    return Where("accessor", i) + " has a byte stride smaller than its elements";
                if (a.count > 0) {
                    // offset + (count-1)*stride + elemSize <= byteLength, without overflow
                    if (a.byteOffset > view->byteLength)
                        return Where("accessor", i) + " starts outside its buffer view";
                    // For a view of 100 bytes, offset 4, elements of 12 and stride 16, the room is
                    // 96 and (96 - 12) / 16 = 5 further elements fit. Six elements end at byte 4 +
                    // 80 + 12 = 96; a seventh would end at 112.
                    const std::size_t room = view->byteLength - a.byteOffset;
                    if (room < elemSize || (a.count - 1) > (room - elemSize) / stride)
                        return Where("accessor", i) + " does not fit in its buffer view";
                }
                base = viewBytes + a.byteOffset;
            }
            // The zeros are the result for an accessor without a view, which glTF defines that
            // way. For the others they are overwritten below.
            if (asFloat)
                out.floats.resize(values, 0.0f);
            else
                out.ints.resize(values, 0u);
            if (base && a.count > 0) {
                const int n = out.components;
                float* f = out.floats.data();
                std::uint32_t* u = out.ints.data();
                switch (a.componentType) {
                case kFloat:
                    Decode<float>(base, a.count, stride, n, f, [](float v) { return v; });
                    break;
                case kUnsignedInt:
                    // Divided as double, because a float cannot hold every 32-bit integer exactly.
                    if (asFloat)
                        Decode<std::uint32_t>(base, a.count, stride, n, f,
                                              [](std::uint32_t v) { return float(double(v) / 4294967295.0); });
                    else
                        Decode<std::uint32_t>(base, a.count, stride, n, u, [](std::uint32_t v) { return v; });
                    break;
                case kUnsignedShort:
                    if (asFloat)
                        Decode<std::uint16_t>(base, a.count, stride, n, f,
                                              [](std::uint16_t v) { return float(v) / 65535.0f; });
                    else
                        Decode<std::uint16_t>(base, a.count, stride, n, u,
                                              [](std::uint16_t v) { return std::uint32_t(v); });
                    break;
                case kUnsignedByte:
                    if (asFloat)
                        Decode<std::uint8_t>(base, a.count, stride, n, f,
                                             [](std::uint8_t v) { return float(v) / 255.0f; });
                    else
                        Decode<std::uint8_t>(base, a.count, stride, n, u,
                                             [](std::uint8_t v) { return std::uint32_t(v); });
                    break;
                case kShort:
                    // The lowest value has no positive partner: -32768 / 32767 lies just below -1
                    // and is raised to -1. Without normalization the sign is extended, so -1 is
                    // stored as 0xFFFFFFFF. Signed bytes are treated the same way, with 127.
                    if (asFloat)
                        Decode<std::int16_t>(base, a.count, stride, n, f,
                                             [](std::int16_t v) { return std::max(float(v) / 32767.0f, -1.0f); });
                    else
                        Decode<std::int16_t>(base, a.count, stride, n, u,
                                             [](std::int16_t v) { return std::uint32_t(std::int32_t(v)); });
                    break;
                case kByte:
                    if (asFloat)
                        Decode<std::int8_t>(base, a.count, stride, n, f,
                                            [](std::int8_t v) { return std::max(float(v) / 127.0f, -1.0f); });
                    else
                        Decode<std::int8_t>(base, a.count, stride, n, u,
                                            [](std::int8_t v) { return std::uint32_t(std::int32_t(v)); });
                    break;
                }
            }
            // Pushed in file order, one for each header, so the accessor indices in the file are
            // valid places in `d_.accessors`.
            d_.accessors.push_back(std::move(out));
        }
        return {};
    }

    // A check against the decoded accessors, so it can be used only after Accessors(). Only when
    // it returns an empty text may the index be used on `d_.accessors`.
    std::string CheckAccessor(int index, const std::string& user) const {
        if (!InRange(index, d_.accessors.size()))
            return user + " refers to accessor " + std::to_string(index) + ", which does not exist";
        return {};
    }

    std::string Images() {
        for (std::size_t i = 0; i < d_.images.size(); ++i) {
            Image& im = d_.images[i];
            if (im.bufferView >= 0) {
                // An embedded image's bytes, so that a scene written from
                // this one can carry it over.
                const BufferView* view = nullptr;
                const unsigned char* bytes = nullptr;
                if (auto e = CheckedView(im.bufferView, Where("image", i), view, bytes); !e.empty())
                    return e;
                // The bytes are copied, as the document outlives the buffers and the file's bytes
                // they come from.
                im.data.assign(bytes, bytes + view->byteLength);
            }
        }
        return {};
    }

    std::string Textures() const {
        for (std::size_t i = 0; i < d_.textures.size(); ++i) {
            const Texture& t = d_.textures[i];
            // Only -1 means that there is none. Any other negative number, such as one cut from a
            // large integer, is refused.
            if (t.source != -1 && !InRange(t.source, d_.images.size()))
                return Where("texture", i) + " refers to image " + std::to_string(t.source) + ", which does not exist";
            if (t.ddsSource != -1 && !InRange(t.ddsSource, d_.images.size()))
                return Where("texture", i) + " refers to image " + std::to_string(t.ddsSource) +
                       ", which does not exist";
        }
        return {};
    }

    std::string Materials() const {
        for (std::size_t i = 0; i < d_.materials.size(); ++i) {
            const Material& m = d_.materials[i];
            // Runs after Textures(), so a texture found here has image numbers that were checked
            // as well.
            for (const TextureRef* ref : {&m.baseColorTexture, &m.normalTexture, &m.emissiveTexture})
                if (ref->index != -1 && !InRange(ref->index, d_.textures.size()))
                    return Where("material", i) + " refers to texture " + std::to_string(ref->index) +
                           ", which does not exist";
        }
        return {};
    }

    std::string Meshes() const {
        for (std::size_t i = 0; i < d_.meshes.size(); ++i) {
            const auto& me = d_.meshes[i];
            for (std::size_t p = 0; p < me.primitives.size(); ++p) {
                const Primitive& po = me.primitives[p];
                const std::string who = Where("mesh", i) + " primitive " + std::to_string(p);
                // All attributes are checked before any is used, which is what permits the direct
                // indexing of `d_.accessors` below.
                for (const auto& [name, index] : po.attributes)
                    if (auto e = CheckAccessor(index, who + " attribute " + name); !e.empty())
                        return e;
                if (po.material != -1 && !InRange(po.material, d_.materials.size()))
                    return who + " refers to material " + std::to_string(po.material) + ", which does not exist";
                auto pos = po.attributes.find("POSITION");
                // The tests that follow compare with the number of vertices, which the positions
                // give, so a primitive without them ends here.
                if (pos == po.attributes.end())
                    continue;
                const Accessor& positions = d_.accessors[pos->second];
                if (positions.components != 3 || !positions.isFloat())
                    return who + " has positions that are not three floats";
                // Each vertex takes one value from every attribute, so all must have as many as
                // there are positions. The positions themselves take part and compare equal.
                for (const auto& [name, index] : po.attributes)
                    if (d_.accessors[index].count != positions.count)
                        return who + " attribute " + name + " has " + std::to_string(d_.accessors[index].count) +
                               " values for " + std::to_string(positions.count) + " vertices";
                if (po.indices != -1) {
                    if (auto e = CheckAccessor(po.indices, who + " indices"); !e.empty())
                        return e;
                    const Accessor& idx = d_.accessors[po.indices];
                    // Shown to be integers first, because the loop below reads `ints`.
                    if (idx.components != 1 || idx.isFloat())
                        return who + " has indices that are not integers";
                    // Every index is looked at. With 4 vertices the highest one allowed is 3.
                    for (std::uint32_t v : idx.ints)
                        if (v >= positions.count)
                            return who + " has vertex index " + std::to_string(v) + " out of range (" +
                                   std::to_string(positions.count) + " vertices)";
                }
            }
        }
        return {};
    }

    std::string Skins() const {
        for (std::size_t i = 0; i < d_.skins.size(); ++i) {
            const Skin& sk = d_.skins[i];
            // Joints are nodes, whose number is fixed since the parse. Nodes() has not run yet, so
            // only their existence is settled here.
            for (int j : sk.joints)
                if (!InRange(j, d_.nodes.size()))
                    return Where("skin", i) + " has joint node " + std::to_string(j) + ", which does not exist";
            if (sk.skeleton != -1 && !InRange(sk.skeleton, d_.nodes.size()))
                return Where("skin", i) + " has skeleton node " + std::to_string(sk.skeleton) +
                       ", which does not exist";
            if (sk.inverseBindMatrices != -1) {
                if (auto e = CheckAccessor(sk.inverseBindMatrices, Where("skin", i) + " inverse bind matrices");
                    !e.empty())
                    return e;
                const Accessor& ibm = d_.accessors[sk.inverseBindMatrices];
                // More matrices than joints are accepted, fewer are not. The test for finite
                // numbers after it covers all of them, spare ones included.
                if (ibm.components != 16 || !ibm.isFloat() || ibm.count < sk.joints.size())
                    return Where("skin", i) + " has inverse bind matrices that are not one 4x4 float matrix per joint";
                if (!AllFinite(ibm.floats))
                    return Where("skin", i) + " has inverse bind matrices that hold values that are not finite numbers";
            }
        }
        return {};
    }

    std::string Nodes() {
        // Checked before the tables below are made, one entry per node.
        if (d_.nodes.size() > GltfLimits::kMaxNodes)
            return "the file has " + std::to_string(d_.nodes.size()) + " nodes, more than the reader allows (" +
                   std::to_string(GltfLimits::kMaxNodes) + ")";
        // The parent of each node, -1 for none. It is filled from the child lists, the one place
        // where the file states the tree.
        std::vector<int> parent(d_.nodes.size(), -1);
        for (std::size_t i = 0; i < d_.nodes.size(); ++i) {
            const Node& n = d_.nodes[i];
            if (n.mesh != -1 && !InRange(n.mesh, d_.meshes.size()))
                return Where("node", i) + " refers to mesh " + std::to_string(n.mesh) + ", which does not exist";
            if (n.skin != -1 && !InRange(n.skin, d_.skins.size()))
                return Where("node", i) + " refers to skin " + std::to_string(n.skin) + ", which does not exist";
            for (int c : n.children) {
                if (!InRange(c, d_.nodes.size()))
                    return Where("node", i) + " has child node " + std::to_string(c) + ", which does not exist";
                if (std::size_t(c) == i)
                    return Where("node", i) + " is its own child";
                // A node listed twice by the same parent also ends here, so after this loop each
                // node has at most one way up.
                if (parent[c] != -1)
                    return Where("node", std::size_t(c)) + " has more than one parent";
                parent[c] = int(i);
            }
        }
        // Each node's depth (parents above it), found once for every node:
        // a climb stops at the first node whose depth is known, then the
        // nodes climbed get theirs on the way back. A climb that meets a
        // node of its own path has found a cycle.
        constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
        // Two marks taken from the top of the range, where no real depth lies. A depth is held
        // below kMaxNodeDepth further down.
        constexpr std::size_t kClimbing = kUnknown - 1;
        std::vector<std::size_t> depth(parent.size(), kUnknown);
        std::vector<int> path;
        for (std::size_t i = 0; i < parent.size(); ++i) {
            int at = int(i);
            // With the parents {1, 2, -1}, the climb from node 0 passes 0, 1 and 2 and leaves the
            // tree. On the way back node 2 gets depth 0, node 1 gets 1 and node 0 gets 2. Nodes 1
            // and 2 are not climbed again, so the work grows with the number of nodes, not with
            // their depth.
            while (at != -1 && depth[at] == kUnknown) {
                depth[at] = kClimbing;
                path.push_back(at);
                at = parent[at];
            }
            // After a climb that ends well, every node of its path has a real depth. A mark found
            // here can therefore come only from the present climb, which has met itself.
            if (at != -1 && depth[at] == kClimbing)
                return Where("node", std::size_t(at)) + " is part of a cycle of parents";
            // The top of the path is a root with depth 0, or lies one below the node whose depth
            // was known.
            std::size_t d = at == -1 ? 0 : depth[at] + 1;
            for (auto it = path.rbegin(); it != path.rend(); ++it, ++d) {
                // Tested before the depth is stored. The greatest depth accepted is kMaxNodeDepth
                // - 1, which also bounds later walks down the tree.
                if (d >= GltfLimits::kMaxNodeDepth)
                    return Where("node", std::size_t(*it)) + " has more parents above it than the reader allows (" +
                           std::to_string(GltfLimits::kMaxNodeDepth) + ")";
                depth[*it] = d;
            }
            path.clear();
        }
        parents_ = std::move(parent);
        return {};
    }

    std::string Scene() {
        if (!scenes_.empty()) {
            // A scene number that is absent or negative means the first one. One past the end is
            // an error.
            const int which = defaultScene_ >= 0 ? defaultScene_ : 0;
            if (!InRange(which, scenes_.size()))
                return "the default scene " + std::to_string(which) + " does not exist";
            // Not const, because the extras are moved out of it. The name is copied.
            SceneEntry& s = scenes_[std::size_t(which)];
            d_.sceneName = s.name;
            d_.sceneExtras = std::move(s.extras);
            std::vector<bool> seen(d_.nodes.size(), false);
            for (int n : s.nodes) {
                if (!InRange(n, d_.nodes.size()))
                    return "scene " + std::to_string(which) + " refers to node " + std::to_string(n) +
                           ", which does not exist";
                // A node that has a parent is reached through it; as a root as well it would
                // appear in the scene twice.
                if (parents_[n] != -1)
                    return "scene " + std::to_string(which) + " lists node " + std::to_string(n) +
                           ", which has a parent, as a root";
                // A root named twice counts once, at its first place.
                if (seen[n])
                    continue;
                seen[n] = true;
                d_.sceneNodes.push_back(n);
            }
        } else {
            // No scene: every node without a parent is a root.
            for (std::size_t i = 0; i < d_.nodes.size(); ++i)
                if (parents_[i] == -1)
                    d_.sceneNodes.push_back(int(i));
        }
        return {};
    }

    std::string Animations() const {
        for (std::size_t i = 0; i < d_.animations.size(); ++i) {
            const Animation& an = d_.animations[i];
            for (std::size_t s = 0; s < an.samplers.size(); ++s) {
                const AnimationSampler& sa = an.samplers[s];
                const std::string who = Where("animation", i) + " sampler " + std::to_string(s);
                // Both accessors are shown to exist before they are indexed. The samplers come
                // before the channels, so a channel that passes refers to one already checked.
                if (auto e = CheckAccessor(sa.input, who + " input"); !e.empty())
                    return e;
                if (auto e = CheckAccessor(sa.output, who + " output"); !e.empty())
                    return e;
                const Accessor& in = d_.accessors[sa.input];
                if (in.components != 1 || !in.isFloat())
                    return who + " has key times that are not floats";
                const Accessor& values = d_.accessors[sa.output];
                // Values stored as plain integers have an empty `floats` and pass, as an integer
                // is finite in any case.
                if (!AllFinite(in.floats) || !AllFinite(values.floats))
                    return who + (an.name.empty() ? "" : " (animation '" + an.name + "')") +
                           " has key times or values that are not finite numbers";
            }
            for (std::size_t c = 0; c < an.channels.size(); ++c) {
                const AnimationChannel& ch = an.channels[c];
                const std::string who = Where("animation", i) + " channel " + std::to_string(c);
                if (!InRange(ch.sampler, an.samplers.size()))
                    return who + " refers to sampler " + std::to_string(ch.sampler) + ", which does not exist";
                // The target node must exist: -1, or any other node outside the table, is refused
                // here.
                if (!InRange(ch.node, d_.nodes.size()))
                    return who + " targets node " + std::to_string(ch.node) + ", which does not exist";
            }
        }
        return {};
    }

    // Filled step by step, so it is incomplete until Check() has returned an empty text. The
    // caller passes a document of its own and hands it on only after that.
    Document& d_;
    ExternalFiles& external_;
    // The tree stays for as long as the reader does. Parse() takes the extras out of it and copies
    // names and numbers.
    Json root_;
    bool binary_ = false;
    // The caller's memory, not owned. Null or a size of 0 means there is no binary chunk, and a
    // buffer that needs one is refused.
    const unsigned char* bin_ = nullptr;
    std::size_t binSize_ = 0;
    std::vector<Buffer> buffers_;
    std::vector<BufferView> views_;
    // In file order and parallel to `d_.accessors` once Accessors() has run.
    std::vector<AccessorHeader> headers_;
    std::vector<SceneEntry> scenes_;
    // -1 as long as the file has named none.
    int defaultScene_ = -1;
    std::uint64_t budget_ = 0;
    // Filled at the end of Nodes() and read by Scene(); -1 marks a node without a parent.
    std::vector<int> parents_;
};

// A .glb's chunks: the JSON and the binary chunk (none when the file has
// none). False with `err` set when the container is damaged; a JSON chunk
// whose end is not aligned is noted in `err` and read all the same.
bool SplitGlb(const std::vector<unsigned char>& bytes, const char*& json, std::size_t& jsonSize,
              const unsigned char*& bin, std::size_t& binSize, std::string& err) {
    // Reads four bytes at any alignment, in the machine's order, which has to be little-endian as
    // GLB is. It does not check the range; the tests around each call do.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const std::uint64_t size = bytes.size();
    // Twelve bytes of file header and eight of the first chunk's header. With fewer, the fields
    // read below would not be there.
    if (size < 20) {
        err = "Too short data size for glTF Binary.";
        return false;
    }
    const std::uint64_t length = u32(8);
    // Held in 64 bits, so adding 20 to the largest 32-bit length does not wrap and the comparisons
    // below stay true.
    const std::uint64_t chunk0 = u32(12);
    const std::uint64_t headerAndJson = 20 + chunk0;
    // The length in the header may be smaller than the file, and bytes after it are ignored; it
    // may not be larger. The JSON chunk must not be empty and must end within that length.
    if (headerAndJson > size || chunk0 < 1 || length > size || headerAndJson > length || u32(16) != 0x4E4F534A) {
        err = "Invalid glTF binary.";
        return false;
    }
    if (headerAndJson % 4 != 0)
        err = "JSON Chunk end does not aligned to a 4-byte boundary.";
    bin = nullptr;
    binSize = 0;
    // When the JSON ends where the file says it ends, there is no second chunk; `bin` stays null
    // and the read succeeds.
    if (headerAndJson != length) {
        // Eight bytes of chunk header and at least four of data. This comes first so that the
        // chunk's length and type can be read at all.
        if (headerAndJson + 12 > length) {
            err = "Insufficient storage space for Chunk1(BIN data). At least Chunk1 Must have 4 bytes or more bytes, "
                  "but got " +
                  std::to_string(headerAndJson + 12 - length) + ".\n";
            return false;
        }
        const std::uint64_t chunk1 = u32(std::size_t(headerAndJson));
        if (chunk1 < 4) {
            err = "Insufficient Chunk1(BIN) data size.";
            return false;
        }
        if (chunk1 % 4 != 0) {
            err = "BIN Chunk end does not aligned to a 4-byte boundary.";
            return false;
        }
        if (chunk1 + headerAndJson > length) {
            err = "BIN Chunk data length exceeds the GLB size.";
            return false;
        }
        if (u32(std::size_t(headerAndJson) + 4) != 0x004E4942) {
            err = "Invalid type for chunk1 data.";
            return false;
        }
        // The chunk's data follows its 8-byte header: only the bytes the
        // file holds count, whatever the lengths claim.
        bin = bytes.data() + headerAndJson + 8;
        // With the JSON ending at 100, a chunk length of 40 and a file of 140 bytes, the data
        // starts at 108 and 32 bytes count. ParseBuffer() then refuses a buffer that claims more
        // than 32.
        binSize = std::size_t(std::min<std::uint64_t>(chunk1, size - (headerAndJson + 8)));
    }
    json = reinterpret_cast<const char*>(bytes.data() + 20);
    jsonSize = std::size_t(chunk0);
    return true;
}

} // namespace

// `bytes` must stay unchanged during the call, because a .glb's buffer is read in place. An empty
// `baseDir` means that no external file may be read. `doc` is replaced only on success; after any
// failure it is as it was.
IoResult ReadGltfDocumentFromMemory(const std::vector<unsigned char>& bytes, const std::string& name,
                                    const std::filesystem::path& baseDir, Document& doc) {
    IoResult result;
    // Puts the name in front of each problem, so messages tell which file they mean. Without a
    // kind given, a problem counts as a bad value.
    auto fail = [&](const std::string& problem, tarnwick::ErrorKind kind = tarnwick::ErrorKind::BadValue) {
        result.Fail(kind, name + ": " + problem, name);
        return result;
    };
    if (bytes.empty())
        return fail("the file is empty", tarnwick::ErrorKind::Truncated);
    if (bytes.size() > GltfLimits::kMaxFileBytes)
        return fail("the file is larger than the reader allows", tarnwick::ErrorKind::TooLarge);

    // The first four bytes decide, not the extension of the name.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (!binary) {
        // A quick look for the opening brace, past a UTF-8 byte order mark and white space, so
        // that something else entirely is called "not a glTF file" and gets no JSON error.
        std::size_t i = 0;
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            i = 3;
        while (i < bytes.size() && std::isspace(bytes[i]))
            ++i;
        if (i == bytes.size() || bytes[i] != '{')
            return fail("not a glTF file (neither glTF JSON nor a GLB container)", tarnwick::ErrorKind::BadSignature);
    }

    // The JSON (a .glb's first chunk) is checked for nesting before it is
    // parsed: the parser and every walk of its values recurse.
    const unsigned char* json = bytes.data();
    std::size_t jsonSize = bytes.size();
    if (binary) {
        // SplitGlb() has not checked the container yet, so both numbers are held within the bytes
        // there are. A file under 20 bytes gives an empty text, which passes here and is reported
        // by SplitGlb().
        std::uint32_t chunk = 0;
        if (bytes.size() >= 20)
            std::memcpy(&chunk, bytes.data() + 12, 4);
        json = bytes.data() + std::min<std::size_t>(20, bytes.size());
        jsonSize = std::min<std::size_t>(chunk, bytes.size() - std::min<std::size_t>(20, bytes.size()));
    }
    if (std::string refusal = JsonRefusal(JsonShapeOf(json, jsonSize), bytes.size()); !refusal.empty())
        return fail(refusal, tarnwick::ErrorKind::TooLarge);
    // What the file itself holds (its binary chunk, data: URIs) counts
    // against the buffer budget before any external file is read.
    if (bytes.size() > GltfLimits::kMaxBufferBytes)
        return fail("the scene's buffers and images would take more than the reader allows (" +
                        std::to_string(GltfLimits::kMaxBufferBytes) + " bytes)",
                    tarnwick::ErrorKind::TooLarge);

    // Left as created, it permits nothing, which is right for bytes that come without a folder.
    ExternalFiles external;
    if (!baseDir.empty()) {
        std::error_code ec;
        // ReadExternalFile() compares it with a canonical path, component by component, so it must
        // be canonical itself. `base` keeps the folder as given, and that is the form paths take
        // in messages.
        external.folder = fs::canonical(baseDir, ec);
        if (ec)
            return fail("its folder " + baseDir.string() + " cannot be found", tarnwick::ErrorKind::CannotOpen);
        external.allowed = true;
        external.base = baseDir.string();
        // Cannot wrap: a file above kMaxBufferBytes was refused a few lines up.
        external.remaining = GltfLimits::kMaxBufferBytes - bytes.size();
    }
    // Everything is read into a local document, so a file that fails half way leaves the caller's
    // untouched.
    Document read;
    Reader reader(read, external);
    bool ok = false;
    // nlohmann json reports misuse and malformed data by exceptions, and memory can run out. Both
    // become the problem reported instead of leaving this function.
    try {
        const char* text = reinterpret_cast<const char*>(bytes.data());
        std::size_t textSize = bytes.size();
        const unsigned char* bin = nullptr;
        std::size_t binSize = 0;
        // For a .gltf the whole file is the text, and `bin` stays null. For a .glb, SplitGlb()
        // sets all four, and when it fails Parse() is not run.
        ok = (!binary || SplitGlb(bytes, text, textSize, bin, binSize, reader.err)) &&
             reader.Parse(text, textSize, binary, bin, binSize);
    } catch (const std::exception& e) {
        ok = false;
        reader.err = e.what();
    }
    if (!ok) {
        // `err` may hold several lines, and the first was noted first. That makes the order of the
        // checks in Parse() decide what the user is told.
        std::string problem = FirstLine(reader.err);
        if (problem.empty())
            problem = "the file could not be read as glTF";
        return fail(problem, tarnwick::ErrorKind::Corrupt);
    }
    // "2.0" and "2.1" pass. A bare "2" does not, and neither does "20.0", since the dot is part of
    // the comparison.
    if (reader.version.rfind("2.", 0) != 0)
        return fail("glTF version \"" + reader.version + "\" is not 2.x", tarnwick::ErrorKind::BadVersion);
    try {
        // What was allowed at the start less what is left gives the bytes read from external
        // files. They raise the memory budget, which grows with the input.
        const std::uint64_t externalBytes =
            baseDir.empty() ? 0 : (GltfLimits::kMaxBufferBytes - bytes.size()) - external.remaining;
        if (auto problem = reader.Check(bytes.size() + externalBytes); !problem.empty())
            return fail(problem);
    } catch (const std::bad_alloc&) {
        // Memory that runs out in decoding is told as a file too large, while in the parse above
        // it would be told as a corrupt one.
        return fail("out of memory while decoding", tarnwick::ErrorKind::TooLarge);
    }
    doc = std::move(read);
    return result;
}

IoResult ReadGltfDocument(const std::filesystem::path& file, Document& doc) {
    IoResult result;
    std::error_code ec;
    // Links are followed, so a link to a regular file is accepted. A directory or a device is
    // refused before it is opened.
    if (!fs::is_regular_file(file, ec)) {
        result.Fail(tarnwick::ErrorKind::CannotOpen,
                    file.string() + ": " + (fs::exists(file, ec) ? "not a regular file" : "no such file"),
                    file.string());
        return result;
    }
    const auto size = fs::file_size(file, ec);
    if (ec) {
        result.Fail(tarnwick::ErrorKind::SystemError, file.string() + ": " + ec.message(), file.string());
        return result;
    }
    // Asked before the vector is made, so the memory for an oversized file is never taken.
    if (size > GltfLimits::kMaxFileBytes) {
        result.Fail(tarnwick::ErrorKind::TooLarge, file.string() + ": the file is larger than the reader allows",
                    file.string());
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes(size);
    // A read that gives fewer bytes than the size asked for sets the stream's failure, so a file
    // that shrinks meanwhile is an error and not a short one.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        result.Fail(tarnwick::ErrorKind::CannotOpen, file.string() + ": cannot be read", file.string());
        return result;
    }
    // A bare name such as "a.gltf" has no parent path. Passing that on would mean "no external
    // files", so the working folder takes its place.
    fs::path base = file.parent_path();
    if (base.empty())
        base = ".";
    return ReadGltfDocumentFromMemory(bytes, file.string(), base, doc);
}

namespace {

// ---------------------------------------------------------------- writing

constexpr double kEqualEps = 1e-12;
// An absolute tolerance, meant for factors around 1. A NaN is near nothing, so it counts as
// differing from the default and is written.
bool Near(double a, double b) { return std::fabs(b - a) < kEqualEps; }
template <std::size_t N>
bool Near(const std::array<double, N>& a, const std::array<double, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (!Near(a[i], b[i]))
            return false;
    return true;
}

// 5 gives 8, 8 stays 8 and 0 stays 0.
std::size_t Align4(std::size_t n) { return (n + 3) / 4 * 4; }

// The JSON text of a file being written, made as it goes: each object's
// members in key order (the callers write them so), numbers and strings as
// nlohmann json writes them, which is the form every stored file has; a
// .gltf indented by two spaces, a .glb with no space at all. Writing the
// text straight costs a fraction of building a tree of it first.
class JsonText {
public:
    // The calls must nest: each Begin is matched by its End, and each Key() is followed by exactly
    // one value, which may be a whole object or array. Nothing checks this, and a wrong order
    // gives wrong text.
    explicit JsonText(bool pretty) : pretty_(pretty) {}

    // Grows as the calls are made, and is complete when the root has been closed.
    std::string text;

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The member's name; its value is what is written next.
    JsonText& Key(std::string_view key) {
        // The separator belongs in front of the name. The flag set afterwards keeps the value from
        // getting one too.
        Separate();
        Quoted(key);
        text += pretty_ ? ": " : ":";
        afterKey_ = true;
        return *this;
    }
    void Null() {
        Separate();
        text += "null";
    }
    void Bool(bool v) {
        Separate();
        text += v ? "true" : "false";
    }
    void Int(long long v) {
        Separate();
        char buffer[24];
        // to_chars does not depend on the locale. The longest value has 20 characters, so 24 are
        // enough and the result needs no check.
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    void Unsigned(unsigned long long v) {
        Separate();
        char buffer[24];
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    // Not finite: null, as JSON has no such number.
    void Double(double v) {
        // Called before the test, so that a null written for a value that is not finite is
        // separated like any other.
        Separate();
        if (!std::isfinite(v)) {
            text += "null";
            return;
        }
        char buffer[64];
        // nlohmann's own conversion gives the shortest digits that read back as the same double,
        // with ".0" on whole numbers: 1 is written as 1.0, so the reader sees a float again.
        text.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v));
    }
    void String(std::string_view s) {
        Separate();
        Quoted(s);
    }
    template <class Values>
    void Doubles(const Values& values) {
        BeginArray();
        for (double v : values)
            Double(v);
        EndArray();
    }
    template <class Values>
    void Ints(const Values& values) {
        BeginArray();
        for (auto v : values)
            Int(v);
        EndArray();
    }

private:
    // The comma and line break before an array's element or an object's
    // member; nothing between a member's name and its value.
    void Separate() {
        // The value after a name uses up the flag and adds nothing. Without this, {"a":1} would
        // get a comma between the name and its value.
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        // Only the root value is written with nothing open, and it has no separator.
        if (open_.empty())
            return;
        if (open_.back())
            text += ',';
        // Marks the container as holding something. The next element gets its comma from this, and
        // Close() decides by it whether to break the line.
        open_.back() = true;
        if (pretty_) {
            text += '\n';
            text.append(2 * open_.size(), ' ');
        }
    }
    void Open(char c) {
        // The container is an element of its parent, so the separator and the mark go to the
        // parent before its own entry is pushed.
        Separate();
        text += c;
        open_.push_back(false);
    }
    void Close(char c) {
        // An empty container closes on the same line, as [] or {}. The entry goes before the
        // indent is written, so the closing sign stands at the parent's level.
        const bool any = open_.back();
        open_.pop_back();
        if (any && pretty_) {
            text += '\n';
            text.append(2 * open_.size(), ' ');
        }
        text += c;
    }
    void Quoted(std::string_view s) {
        // Text beyond ASCII goes through nlohmann json itself, which checks
        // it is UTF-8 (and throws, as it always did, where it is not).
        auto plain = [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
        };
        // Most names need no escaping and are copied whole.
        if (std::all_of(s.begin(), s.end(), plain)) {
            text += '"';
            text += s;
            text += '"';
            return;
        }
        // dump() gives the quoted text, and it throws when the bytes are not valid UTF-8. The
        // writing functions do not catch that, so it reaches the caller of EncodeGltfDocument() or
        // WriteGltfDocument().
        if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            text += nlohmann::json(std::string(s)).dump();
            return;
        }
        text += '"';
        for (const char c : s) {
            switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\b':
                text += "\\b";
                break;
            case '\f':
                text += "\\f";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    text += "\\u00";
                    text += hex[(c >> 4) & 15];
                    text += hex[c & 15];
                } else {
                    text += c;
                }
            }
        }
        text += '"';
    }

    // The innermost is last. Its length is also the indent level, at two blanks each.
    std::vector<bool> open_; // per open array or object: whether it holds anything yet
    // True between a name and the start of its value.
    bool afterKey_ = false;
    bool pretty_;
};

// Whether an extras value is written at all (every JSON value but binary).
bool Writable(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
    case Json::value_t::number_float:
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object:
        return true;
    default:
        return false;
    }
}

// Extras as stored files have always held them: integers that fit an int
// as integers and other numbers as doubles, members in key order (of
// members of one name, the last). Nulls and empty arrays and objects are
// written as they are, so that a value the user set comes back the same.
void WriteExtrasValue(JsonText& w, const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        w.Null();
        return;
    case Json::value_t::boolean:
        w.Bool(j.get<bool>());
        return;
    case Json::value_t::number_unsigned: {
        // 2147483647 is written as an integer, while 3000000000 becomes 3000000000.0. The signed
        // case below follows the same rule at both ends.
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<int>::max()))
            w.Int(int(u));
        else
            w.Double(double(u));
        return;
    }
    case Json::value_t::number_integer: {
        const auto n = j.get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            w.Int(int(n));
        else
            w.Double(double(n));
        return;
    }
    case Json::value_t::number_float:
        w.Double(j.get<double>());
        return;
    case Json::value_t::string:
        w.String(j.get_ref<const std::string&>());
        return;
    case Json::value_t::array:
        w.BeginArray();
        // An element that cannot be written is left out, and those after it move up.
        for (const Json& e : j)
            if (Writable(e))
                WriteExtrasValue(w, e);
        w.EndArray();
        return;
    case Json::value_t::object: {
        // Members in key order, of one key in the order they come.
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(j.size());
        for (auto it = j.begin(); it != j.end(); ++it)
            if (Writable(it.value()))
                members.emplace_back(&it.key(), &it.value());
        // The second half breaks ties by address. The ordered object keeps its members in one
        // block, so a later member has the higher address, and those of one key stay in the order
        // they came.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            const int order = a.first->compare(*b.first);
            return order != 0 ? order < 0 : a.second < b.second;
        });
        w.BeginObject();
        // Of a run of equal keys only the last is written: a=1, a=2, b=3 gives a=2 and b=3.
        for (std::size_t i = 0; i < members.size(); ++i)
            if (i + 1 == members.size() || *members[i + 1].first != *members[i].first) {
                w.Key(*members[i].first);
                WriteExtrasValue(w, *members[i].second);
            }
        w.EndObject();
        return;
    }
    default:
        return;
    }
}

// An object's extras, unless there are none (null or an empty object).
bool HasExtras(const Json& extras) {
    // Looks at the outermost value only. An empty array counts as extras and is written, and so
    // does an object whose only member is null.
    return !(extras.is_null() || (extras.is_object() && extras.empty())) && Writable(extras);
}

// Writes a whole member or nothing. The caller must place the call where "extras" falls in the
// order of its keys, since JsonText does not sort.
void PutExtras(JsonText& w, const Json& extras) {
    if (HasExtras(extras)) {
        w.Key("extras");
        WriteExtrasValue(w, extras);
    }
}

// The inverse of ComponentCount(), except that 4 gives VEC4 for a MAT2 as well. Anything not
// listed, 1 included, is a SCALAR.
const char* TypeName(int components) {
    switch (components) {
    case 2:
        return "VEC2";
    case 3:
        return "VEC3";
    case 4:
        return "VEC4";
    case 9:
        return "MAT3";
    case 16:
        return "MAT4";
    default:
        return "SCALAR";
    }
}

// Where the binary data goes: the accessors' values, each on a 4-byte
// boundary, then the embedded images; one buffer holds them all.
struct Layout {
    struct View {
        std::size_t offset = 0;
        std::size_t length = 0;
        // 0 means no target, and DocumentJson() then leaves the member out.
        int target = 0;
    };
    std::vector<View> views;
    // One entry per accessor of the document, in its order. `imageView` below does the same for
    // the images. This is how the JSON and the data find the same place.
    std::vector<int> accessorView; // -1: an empty accessor, without a view
    std::vector<int> imageView;    // -1: not embedded
    std::size_t bytes = 0;         // the buffer's length
    bool buffer = false;
};

// Image `i`'s bytes to embed, unless `uris` gives it a file of its own.
const std::vector<unsigned char>* Embedded(const Document& d, const std::vector<std::optional<std::string>>* uris,
                                           std::size_t i) {
    // LayOut(), DocumentJson() and WriteBufferData() all depend on this answer, so they must be
    // given the same `uris`. With another list, the views and the bytes would no longer match.
    if (uris && (*uris)[i])
        return nullptr;
    return d.images[i].data.empty() ? nullptr : &d.images[i].data;
}

// Settles all offsets before a byte is written, so the JSON can be made first and the data copied
// straight to its place. With accessors of 6 and 12 bytes and an image of 5, the views start at 0,
// 8 and 20, and the buffer has 28 bytes.
std::string LayOut(const Document& d, const std::vector<std::optional<std::string>>* uris, Layout& l) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        const Accessor& a = d.accessors[i];
        // This test is what the later code relies on: WriteBufferData() copies the view's full
        // length, and WriteAccessor() indexes by count and components, without looking at the
        // vector's size again.
        const std::size_t values = a.count * std::size_t(a.components);
        if ((a.componentType == kFloat ? a.floats.size() : a.ints.size()) != values)
            return "accessor " + std::to_string(i) + " holds the wrong number of values";
        size = Align4(size);
        std::size_t componentSize = 0;
        // Signed bytes and shorts are not written and end in the error.
        switch (a.componentType) {
        case kFloat:
        case kUnsignedInt:
            componentSize = 4;
            break;
        case kUnsignedShort:
            componentSize = 2;
            break;
        case kUnsignedByte:
            componentSize = 1;
            break;
        default:
            return "accessor " + std::to_string(i) + " has a component type the writer does not store";
        }
        // Length over count is the size of one element: three unsigned shorts make 6 bytes and are
        // refused as a vertex attribute, while four unsigned bytes pass. Taking at least 1 for the
        // count avoids a division by zero for an empty accessor.
        const std::size_t length = values * componentSize;
        // Vertex attributes must start and stride on 4-byte boundaries.
        if (a.target == 34962 && (length / std::max<std::size_t>(a.count, 1)) % 4 != 0)
            return "accessor " + std::to_string(i) + " has vertex elements that are not a multiple of 4 bytes";
        if (length == 0) {
            // glTF forbids empty buffer views: an empty accessor has none.
            l.accessorView.push_back(-1);
            continue;
        }
        // Pushed first, then recorded as the last place. Empty accessors have no view, so a view's
        // number need not equal its accessor's.
        l.views.push_back({size, length, a.target});
        l.accessorView.push_back(int(l.views.size()) - 1);
        size += length;
    }
    l.buffer = size > 0;
    // The images start on a 4-byte boundary as well.
    size = Align4(size);
    for (std::size_t i = 0; i < d.images.size(); ++i) {
        const auto* data = Embedded(d, uris, i);
        if (!data) {
            l.imageView.push_back(-1);
            continue;
        }
        l.buffer = true;
        l.views.push_back({size, data->size(), 0});
        l.imageView.push_back(int(l.views.size()) - 1);
        size = Align4(size + data->size());
    }
    // A multiple of 4, since every step ends with Align4(). The binary chunk takes this length as
    // it is, and SplitGlb() refuses a chunk whose length is no multiple of 4.
    l.bytes = size;
    return {};
}

void WriteAccessor(JsonText& w, const Accessor& a, int view) {
    w.BeginObject();
    // An accessor without a view is an empty one here, so the count is written as 0, and name and
    // bounds are left out.
    if (view < 0) {
        w.Key("componentType").Int(a.componentType);
        w.Key("count").Int(0);
        w.Key("type").String(TypeName(a.components));
        w.EndObject();
        return;
    }
    w.Key("bufferView").Int(view);
    w.Key("componentType").Int(a.componentType);
    w.Key("count").Unsigned(a.count);
    if (a.minMax && a.count > 0) {
        const bool floats = a.componentType == kFloat;
        // The bounds start at the opposite infinities, so the first real value replaces both.
        std::vector<double> lo(std::size_t(a.components), std::numeric_limits<double>::infinity());
        std::vector<double> hi(std::size_t(a.components), -std::numeric_limits<double>::infinity());
        if (floats) {
            // Each component's bounds in floats, which every float value
            // converts to exactly (a NaN is never taken, as in doubles).
            for (std::size_t c = 0; c < lo.size(); ++c) {
                float low = std::numeric_limits<float>::infinity(), high = -low;
                // The components lie interleaved, so the walk starts at component `c` and steps by
                // their number: for VEC3 and c = 1 it visits 1, 4, 7 and so on.
                for (std::size_t k = c; k < a.count * lo.size(); k += lo.size()) {
                    low = std::min(low, a.floats[k]);
                    high = std::max(high, a.floats[k]);
                }
                lo[c] = low;
                hi[c] = high;
            }
        } else {
            for (std::size_t e = 0; e < a.count; ++e)
                for (int c = 0; c < a.components; ++c) {
                    // Integers of up to 32 bits fit a double exactly, so nothing is lost in
                    // comparing them.
                    const double v = double(a.i(e, c));
                    lo[c] = std::min(lo[c], v);
                    hi[c] = std::max(hi[c], v);
                }
        }
        if (floats) {
            w.Key("max").Doubles(hi);
            w.Key("min").Doubles(lo);
        } else {
            // Integer accessors' bounds are written as integers.
            auto ints = [](const std::vector<double>& values) {
                std::vector<int> out;
                for (double v : values)
                    out.push_back(ToInt(v));
                return out;
            };
            w.Key("max").Ints(ints(hi));
            w.Key("min").Ints(ints(lo));
        }
    }
    if (!a.name.empty())
        w.Key("name").String(a.name);
    if (a.normalized)
        w.Key("normalized").Bool(true);
    w.Key("type").String(TypeName(a.components));
    w.EndObject();
}

void WriteTextureInfo(JsonText& w, const TextureRef& ref, bool withScale) {
    w.BeginObject();
    w.Key("index").Int(ref.index);
    // The scale belongs to normal textures alone, which is what `withScale` says. Values equal to
    // the default are left out, and ParseTextureInfo() gives them back when the member is missing.
    if (withScale && !Near(ref.scale, 1.0))
        w.Key("scale").Double(ref.scale);
    if (ref.texCoord != 0)
        w.Key("texCoord").Int(ref.texCoord);
    w.EndObject();
}

// Only what differs from the default is written, and in key order: base colour, metallic and
// roughness come late because they stand inside "pbrMetallicRoughness". A new member has to be put
// at its alphabetical place.
void WriteMaterial(JsonText& w, const Material& m) {
    w.BeginObject();
    if (!Near(m.alphaCutoff, 0.5))
        w.Key("alphaCutoff").Double(m.alphaCutoff);
    if (m.alphaMode != "OPAQUE")
        w.Key("alphaMode").String(m.alphaMode);
    if (m.doubleSided)
        w.Key("doubleSided").Bool(true);
    if (!Near(m.emissiveFactor, {0, 0, 0}))
        w.Key("emissiveFactor").Doubles(m.emissiveFactor);
    if (m.emissiveTexture.index > -1) {
        w.Key("emissiveTexture");
        WriteTextureInfo(w, m.emissiveTexture, false);
    }
    PutExtras(w, m.extras);
    if (!m.name.empty())
        w.Key("name").String(m.name);
    if (m.normalTexture.index > -1) {
        w.Key("normalTexture");
        WriteTextureInfo(w, m.normalTexture, true);
    }
    // Worked out before the object is opened, so that a material with default factors and no base
    // colour texture gets no empty object.
    const bool baseColor = !Near(m.baseColorFactor, {1, 1, 1, 1}), metallic = !Near(m.metallicFactor, 1.0),
               roughness = !Near(m.roughnessFactor, 1.0);
    if (baseColor || metallic || roughness || m.baseColorTexture.index > -1) {
        w.Key("pbrMetallicRoughness").BeginObject();
        if (baseColor)
            w.Key("baseColorFactor").Doubles(m.baseColorFactor);
        if (m.baseColorTexture.index > -1) {
            w.Key("baseColorTexture");
            WriteTextureInfo(w, m.baseColorTexture, false);
        }
        if (metallic)
            w.Key("metallicFactor").Double(m.metallicFactor);
        if (roughness)
            w.Key("roughnessFactor").Double(m.roughnessFactor);
        w.EndObject();
    }
    w.EndObject();
}

void WriteMesh(JsonText& w, const MeshEntry& me) {
    w.BeginObject();
    PutExtras(w, me.extras);
    if (!me.name.empty())
        w.Key("name").String(me.name);
    w.Key("primitives");
    // A mesh without primitives gets a null, which ParseMesh() reads as no primitives, since it
    // looks for an array.
    if (me.primitives.empty()) {
        w.Null();
    } else {
        w.BeginArray();
        for (const Primitive& p : me.primitives) {
            w.BeginObject();
            w.Key("attributes");
            if (p.attributes.empty()) {
                w.Null();
            } else {
                w.BeginObject();
                for (const auto& [name, index] : p.attributes)
                    w.Key(name).Int(index);
                w.EndObject();
            }
            PutExtras(w, p.extras);
            // Negative indices stand for "none" and are left out. The mode is always written, even
            // when it is the default.
            if (p.indices > -1)
                w.Key("indices").Int(p.indices);
            if (p.material > -1)
                w.Key("material").Int(p.material);
            w.Key("mode").Int(p.mode);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
}

// A node with nothing to say is written as null.
void WriteNode(JsonText& w, const Node& n) {
    // Compared exactly and without the tolerance used for materials, so even the smallest move of
    // a node is kept. With a matrix the three parts are not written, as glTF allows a node only
    // one of the two forms.
    const bool translation = !n.hasMatrix && n.translation != std::array<double, 3>{0, 0, 0};
    const bool rotation = !n.hasMatrix && n.rotation != std::array<double, 4>{0, 0, 0, 1};
    const bool scale = !n.hasMatrix && n.scale != std::array<double, 3>{1, 1, 1};
    const bool extras = HasExtras(n.extras);
    if (!n.hasMatrix && !translation && !rotation && !scale && n.mesh == -1 && n.skin == -1 && !extras &&
        n.name.empty() && n.children.empty()) {
        w.Null();
        return;
    }
    w.BeginObject();
    if (!n.children.empty())
        w.Key("children").Ints(n.children);
    PutExtras(w, n.extras);
    if (n.hasMatrix)
        w.Key("matrix").Doubles(n.matrix);
    if (n.mesh != -1)
        w.Key("mesh").Int(n.mesh);
    if (!n.name.empty())
        w.Key("name").String(n.name);
    if (rotation)
        w.Key("rotation").Doubles(n.rotation);
    if (scale)
        w.Key("scale").Doubles(n.scale);
    if (n.skin != -1)
        w.Key("skin").Int(n.skin);
    if (translation)
        w.Key("translation").Doubles(n.translation);
    w.EndObject();
}

void WriteAnimation(JsonText& w, const Animation& a) {
    w.BeginObject();
    w.Key("channels");
    if (a.channels.empty()) {
        w.Null();
    } else {
        w.BeginArray();
        // The sampler number is written as it stands, since the samplers below are written in the
        // document's order and none is left out.
        for (const AnimationChannel& c : a.channels) {
            w.BeginObject();
            w.Key("sampler").Int(c.sampler);
            w.Key("target").BeginObject();
            w.Key("node").Int(c.node);
            w.Key("path").String(c.path);
            w.EndObject();
            w.EndObject();
        }
        w.EndArray();
    }
    PutExtras(w, a.extras);
    if (!a.name.empty())
        w.Key("name").String(a.name);
    w.Key("samplers");
    if (a.samplers.empty()) {
        w.Null();
    } else {
        w.BeginArray();
        for (const AnimationSampler& s : a.samplers) {
            w.BeginObject();
            w.Key("input").Int(s.input);
            w.Key("interpolation").String(s.interpolation);
            w.Key("output").Int(s.output);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
}

// The JSON of the document laid out as `l`, indented when `pretty`. The
// buffer's data URI (a .gltf's) is left empty after its header, to be
// filled in place.
std::string DocumentJson(const Document& d, const Layout& l, const std::vector<std::optional<std::string>>* uris,
                         bool binary, bool pretty) {
    JsonText w(pretty);
    // A rough guess that saves most of the growing; the text may be longer or shorter.
    w.text.reserve(1024 + 160 * d.accessors.size() + 128 * (d.nodes.size() + d.materials.size() + l.views.size()));
    w.BeginObject();
    // Every accessor is written, in order, so the numbers that meshes, skins and animations hold
    // need no change. The root's members follow in key order down to "textures".
    if (!d.accessors.empty()) {
        w.Key("accessors").BeginArray();
        for (std::size_t i = 0; i < d.accessors.size(); ++i)
            WriteAccessor(w, d.accessors[i], l.accessorView[i]);
        w.EndArray();
    }
    if (!d.animations.empty()) {
        // Animations without channels are left out (none left: null).
        w.Key("animations");
        // Animations that are left out shift those after them, but nothing else in the text refers
        // to an animation by its place.
        if (std::none_of(d.animations.begin(), d.animations.end(),
                         [](const Animation& a) { return !a.channels.empty(); })) {
            w.Null();
        } else {
            w.BeginArray();
            for (const Animation& a : d.animations)
                if (!a.channels.empty())
                    WriteAnimation(w, a);
            w.EndArray();
        }
    }
    w.Key("asset").BeginObject();
    if (d.assetExtras.is_object() && !d.assetExtras.empty())
        PutExtras(w, d.assetExtras);
    if (!d.generator.empty())
        w.Key("generator").String(d.generator);
    // The document does not keep the version it was read with. This text is one that the reader's
    // test for "2." accepts.
    w.Key("version").String("2.0");
    w.EndObject();
    if (!l.views.empty()) {
        w.Key("bufferViews").BeginArray();
        for (const Layout::View& v : l.views) {
            w.BeginObject();
            // There is only one buffer, so each view refers to number 0.
            w.Key("buffer").Int(0);
            w.Key("byteLength").Unsigned(v.length);
            if (v.offset > 0)
                w.Key("byteOffset").Unsigned(v.offset);
            // The two codes the writer passes on; the views of images have 0 and get no target.
            if (v.target == 34962 || v.target == 34963)
                w.Key("target").Int(v.target);
            w.EndObject();
        }
        w.EndArray();
    }
    if (l.buffer) {
        w.Key("buffers").BeginArray();
        w.BeginObject();
        // The same length that LayOut() gave, padding included, and that WriteBufferData() is
        // given room for.
        w.Key("byteLength").Unsigned(l.bytes);
        if (!binary)
            w.Key("uri").String(kDataUriHeaders[0]);
        w.EndObject();
        w.EndArray();
    }
    if (!d.extensionsUsed.empty()) {
        w.Key("extensionsUsed").BeginArray();
        for (const std::string& e : d.extensionsUsed)
            w.String(e);
        w.EndArray();
    }
    if (!d.images.empty()) {
        w.Key("images").BeginArray();
        for (std::size_t i = 0; i < d.images.size(); ++i) {
            const Image& im = d.images[i];
            // A name from `uris` comes first; then an image with bytes gets none, as it is
            // embedded; otherwise the image's own reference is kept. The expression makes a
            // temporary string, whose life the reference prolongs to the end of this pass.
            const std::string& uri = uris && (*uris)[i] ? *(*uris)[i] : im.data.empty() ? im.uri : std::string();
            w.BeginObject();
            // Either the view or the URI is written, never both: ParseImage() refuses an image
            // that has the two.
            if (uri.empty())
                w.Key("bufferView").Int(l.imageView[i]);
            PutExtras(w, im.extras);
            if (uri.empty())
                w.Key("mimeType").String(im.mimeType);
            if (!im.name.empty())
                w.Key("name").String(im.name);
            if (!uri.empty())
                w.Key("uri").String(uri);
            w.EndObject();
        }
        w.EndArray();
    }
    if (!d.materials.empty()) {
        w.Key("materials").BeginArray();
        for (const Material& m : d.materials)
            WriteMaterial(w, m);
        w.EndArray();
    }
    if (!d.meshes.empty()) {
        w.Key("meshes").BeginArray();
        for (const MeshEntry& me : d.meshes)
            WriteMesh(w, me);
        w.EndArray();
    }
    if (!d.nodes.empty()) {
        w.Key("nodes").BeginArray();
        for (const Node& n : d.nodes)
            WriteNode(w, n);
        w.EndArray();
    }
    // One scene is written, so its number is 0 whatever it was in the file read.
    w.Key("scene").Int(0);
    w.Key("scenes").BeginArray();
    if (d.sceneNodes.empty() && d.sceneName.empty() && !HasExtras(d.sceneExtras)) {
        w.Null();
    } else {
        w.BeginObject();
        PutExtras(w, d.sceneExtras);
        if (!d.sceneName.empty())
            w.Key("name").String(d.sceneName);
        if (!d.sceneNodes.empty())
            w.Key("nodes").Ints(d.sceneNodes);
        w.EndObject();
    }
    w.EndArray();
    if (!d.skins.empty()) {
        w.Key("skins").BeginArray();
        for (const Skin& s : d.skins) {
            if (s.joints.empty() && s.inverseBindMatrices < 0 && s.skeleton < 0 && s.name.empty() &&
                !HasExtras(s.extras)) {
                w.Null();
                continue;
            }
            w.BeginObject();
            PutExtras(w, s.extras);
            // The matrices, the joints and the root node are each left out when there is none, so
            // no -1 reaches the file.
            if (s.inverseBindMatrices >= 0)
                w.Key("inverseBindMatrices").Int(s.inverseBindMatrices);
            if (!s.joints.empty())
                w.Key("joints").Ints(s.joints);
            if (!s.name.empty())
                w.Key("name").String(s.name);
            if (s.skeleton >= 0)
                w.Key("skeleton").Int(s.skeleton);
            w.EndObject();
        }
        w.EndArray();
    }
    if (!d.textures.empty()) {
        w.Key("textures").BeginArray();
        for (const Texture& t : d.textures) {
            if (t.source <= -1 && t.name.empty() && !HasExtras(t.extras) && t.ddsSource == -1) {
                w.Null();
                continue;
            }
            w.BeginObject();
            // The extra source stands in the extension and the ordinary one, if any, in "source"
            // below, which is where ParseTexture() looks for them.
            if (t.ddsSource != -1) {
                w.Key("extensions").BeginObject();
                w.Key("MSFT_texture_dds").BeginObject();
                w.Key("source").Int(t.ddsSource);
                w.EndObject();
                w.EndObject();
            }
            PutExtras(w, t.extras);
            if (!t.name.empty())
                w.Key("name").String(t.name);
            if (t.source > -1)
                w.Key("source").Int(t.source);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
    // The move has to be spelled out: `text` is a member of a local object, which the language
    // would otherwise copy.
    return std::move(w.text);
}

// Writes the buffer's bytes at `out` (zeroed, `l.bytes` long).
void WriteBufferData(const Document& d, const Layout& l, const std::vector<std::optional<std::string>>* uris,
                     unsigned char* out) {
    // The gaps between views are not written, which is why the memory has to be zeroed beforehand.
    // The order of the copies does not matter, as no two views overlap.
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        if (l.accessorView[i] < 0)
            continue;
        const Accessor& a = d.accessors[i];
        const Layout::View& v = l.views[std::size_t(l.accessorView[i])];
        unsigned char* p = out + v.offset;
        switch (a.componentType) {
        case kFloat:
            // The length was checked against the vector in LayOut(). The values go out in the
            // machine's order, which must be little-endian as glTF requires.
            std::memcpy(p, a.floats.data(), v.length);
            break;
        case kUnsignedInt:
            std::memcpy(p, a.ints.data(), v.length);
            break;
        case kUnsignedShort:
            // Each value is cut to its low 16 bits, as the ints are held in 32 bits whatever the
            // stored type.
            for (std::uint32_t value : a.ints) {
                const auto s = static_cast<std::uint16_t>(value);
                std::memcpy(p, &s, 2);
                p += 2;
            }
            break;
        // Only unsigned bytes are left here, since LayOut() has refused all types it does not
        // list.
        default:
            for (std::uint32_t value : a.ints)
                *p++ = static_cast<unsigned char>(value);
            break;
        }
    }
    for (std::size_t i = 0; i < d.images.size(); ++i)
        if (const auto* data = Embedded(d, uris, i))
            std::memcpy(out + l.views[std::size_t(l.imageView[i])].offset, data->data(), data->size());
}

// Takes any alignment. GLB numbers are little-endian, and the machine's order is used, so it
// counts on such a machine.
void PutU32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// The file's bytes: a .glb (header, JSON chunk padded with spaces, binary
// chunk) or a .gltf (the JSON indented, the buffer as a data URI). Image
// `i` is written as a reference to (*uris)[i] when that is set.
IoResult EncodeBytes(const Document& doc, bool binary, const std::vector<std::optional<std::string>>* uris,
                     std::vector<unsigned char>& out) {
    IoResult result;
    Layout layout;
    // A document that cannot be laid out ends here, before `out` is touched.
    if (auto problem = LayOut(doc, uris, layout); !problem.empty()) {
        result.error = problem;
        return result;
    }
    const std::string text = DocumentJson(doc, layout, uris, binary, !binary);
    out.clear();
    if (binary) {
        // With 101 characters of JSON and a buffer of 28 bytes, the JSON chunk is padded to 104
        // and the file has 12 + 8 + 104 + 8 + 28 = 160 bytes.
        const std::size_t jsonChunk = Align4(text.size());
        const std::size_t binChunk = layout.buffer ? layout.bytes : 0;
        const std::size_t total = 12 + 8 + jsonChunk + (binChunk ? 8 + binChunk : 0);
        // The vector was cleared above, so every byte is new and zero, as WriteBufferData() needs
        // for the gaps between views.
        out.resize(total);
        unsigned char* p = out.data();
        std::memcpy(p, "glTF", 4);
        PutU32(p + 4, 2);
        PutU32(p + 8, std::uint32_t(total));
        PutU32(p + 12, std::uint32_t(jsonChunk));
        PutU32(p + 16, 0x4E4F534A);
        std::memcpy(p + 20, text.data(), text.size());
        // Blanks are harmless after JSON text, while zero bytes would make it invalid.
        std::memset(p + 20 + text.size(), ' ', jsonChunk - text.size());
        // A file without data gets no second chunk, not an empty one: the reader refuses a binary
        // chunk shorter than 4 bytes.
        if (binChunk) {
            unsigned char* chunk = p + 20 + jsonChunk;
            PutU32(chunk, std::uint32_t(binChunk));
            PutU32(chunk + 4, 0x004E4942);
            WriteBufferData(doc, layout, uris, chunk + 8);
        }
        return result;
    }
    if (!layout.buffer) {
        out.reserve(text.size() + 1);
        out.assign(text.begin(), text.end());
        out.push_back('\n');
        return result;
    }
    // The data URI goes after its header in the one buffer's entry: the
    // only member named "buffers" indented by two spaces is the root's (a
    // string never holds a raw line break).
    const std::size_t entry = text.find("\n  \"buffers\": [");
    // The closing quote is part of what is searched for, so only the URI that was left empty
    // matches.
    const std::string header = std::string(kDataUriHeaders[0]) + "\"";
    // The position of that closing quote, where the data has to go in. The search starts at the
    // buffers' entry because texts before it, such as the generator, could hold the same
    // characters.
    const std::size_t at = text.find(header, entry) + header.size() - 1;
    std::vector<unsigned char> data(layout.bytes);
    WriteBufferData(doc, layout, uris, data.data());
    // Room for everything at once, so the steps below do not move the bytes again: the text up to
    // the quote, the encoded data, the rest of the text and a line break.
    out.reserve(text.size() + Base64Size(data.size()) + 1);
    out.assign(text.begin(), text.begin() + std::ptrdiff_t(at));
    const std::size_t start = out.size();
    // Grown to the exact size first, because Base64Encode() writes through a plain pointer and
    // does not extend the vector.
    out.resize(start + Base64Size(data.size()));
    Base64Encode(data.data(), data.size(), out.data() + start);
    out.insert(out.end(), text.begin() + std::ptrdiff_t(at), text.end());
    out.push_back('\n');
    return result;
}

// The file's bytes, unless this program's reader would refuse them.
IoResult Encode(const Document& doc, bool binary, const std::vector<std::optional<std::string>>* uris,
                std::vector<unsigned char>& out, std::uint64_t memoryBase = platform::limits::kRunMemoryBase) {
    IoResult result = EncodeBytes(doc, binary, uris, out);
    if (!result.ok())
        return result;
    // What this program could not read back is not written: the reader's
    // own check, on the bytes it would be given.
    const unsigned char* json = out.data();
    std::size_t jsonSize = out.size();
    // The JSON chunk is found just as the reader finds it, so that both count the same text. In a
    // .gltf all of it counts, the data URI being one string.
    if (binary && out.size() >= 20) {
        std::uint32_t chunk = 0;
        std::memcpy(&chunk, out.data() + 12, 4);
        json += 20;
        jsonSize = std::min<std::size_t>(chunk, out.size() - 20);
    }
    // The size of the output stands for the file's size, on which the budget depends.
    if (std::string refusal = JsonRefusal(JsonShapeOf(json, jsonSize), out.size(), memoryBase); !refusal.empty()) {
        // Names the member that takes the most, so that the user learns which part of the scene to
        // reduce.
        const auto [member, values] = LargestJsonMember(json, jsonSize);
        result.error = "the scene would be written as glTF this program cannot read back: " + refusal + "; " +
                       std::to_string(values) + " of them in its \"" + member + "\"";
        result.failure = tarnwick::Error(tarnwick::ErrorKind::TooLarge, result.error);
        // The refused bytes are dropped, so no caller can store them by mistake.
        out.clear();
    }
    return result;
}

bool WriteFileReplacing(const std::filesystem::path& file, const std::vector<unsigned char>& bytes, IoResult& result) {
    const tarnwick::Error written = platform::WriteFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // An Error converts to true when all went well, so this is the failing case. Both the text and
    // the error itself are passed on, and a success leaves `result` as it was.
    if (!written) {
        result.error = written.Message();
        result.failure = written;
        return false;
    }
    return true;
}

} // namespace

// Images that hold bytes are all embedded here, in a .gltf as well, since no names are given for
// them. `memoryBase` only affects the check whether the result could be read back.
IoResult EncodeGltfDocument(const Document& doc, bool binary, std::vector<unsigned char>& out,
                            std::uint64_t memoryBase) {
    return Encode(doc, binary, nullptr, out, memoryBase);
}

IoResult WriteGltfDocument(const Document& doc, const std::filesystem::path& file, bool binary) {
    std::vector<unsigned char> bytes;
    IoResult result;
    // Images go to files of their own only for a .gltf and only when at least one holds bytes. In
    // a .glb they stay in the binary chunk.
    const bool beside =
        !binary && std::any_of(doc.images.begin(), doc.images.end(), [](const Image& im) { return !im.data.empty(); });
    if (beside) {
        // A .gltf keeps its images beside it, as files viewers and editors
        // open: FILE_STEM_IMAGE.png.
        std::vector<std::optional<std::string>> uris(doc.images.size());
        std::set<std::string> used;
        for (std::size_t i = 0; i < doc.images.size(); ++i) {
            const Image& im = doc.images[i];
            // An image without bytes keeps an empty entry in `uris`, so DocumentJson() writes the
            // reference it already has.
            if (im.data.empty())
                continue;
            // The image "a/b" of scene.gltf gives scene_a_b.png. Separators, colons and control
            // characters are replaced, so that the name cannot lead into another folder.
            std::string stem = file.stem().string() + "_" + (im.name.empty() ? std::string("image") : im.name);
            for (char& c : stem)
                if (c == '/' || c == '\\' || c == ':' || (unsigned char)c < 0x20)
                    c = '_';
            std::string name = stem + ".png";
            // Two images named "wood" become scene_wood.png and scene_wood_2.png, and a third ends
            // in _3. Only names given out in this call are compared; a file already there is
            // replaced.
            for (int k = 2; used.count(name); ++k)
                name = stem + "_" + std::to_string(k) + ".png";
            used.insert(name);
            // The images are written before the .gltf that refers to them. If one fails, the .gltf
            // is not written, so an older one stays as it is, but the images stored before it
            // remain.
            if (!WriteFileReplacing(file.parent_path() / name, im.data, result))
                return result;
            // The file has the plain name and the JSON the encoded one.
            uris[i] = EncodeUri(name);
        }
        // With `uris` set, Embedded() leaves these images out of the buffer.
        result = Encode(doc, binary, &uris, bytes);
    } else {
        result = Encode(doc, binary, nullptr, bytes);
    }
    if (!result.ok()) {
        result.error = file.string() + ": " + result.error;
        return result;
    }
    // The answer need not be looked at: a failure is already recorded in `result`.
    WriteFileReplacing(file, bytes, result);
    return result;
}

// Works on bytes, so a UTF-8 letter becomes several groups: the bytes C3 A9 give "%C3%A9", and a
// blank gives "%20". '/' is kept, so a path stays a path. The character is unsigned, which
// isalnum() and the indexing of `hex` both need.
std::string EncodeUri(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Undoes EncodeUri(). A '%' that is not followed by two hex digits is kept as it stands, as in
// "100%" or "%zz", and '+' is an ordinary character.
std::string DecodeUri(const std::string& uri) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // The length is tested before the two characters are read. They are skipped only when both
        // were digits, so in "%%20" the first '%' is kept and the second is decoded to a blank.
        if (uri[i] == '%' && i + 2 < uri.size() && val(uri[i + 1]) >= 0 && val(uri[i + 2]) >= 0) {
            out += char(val(uri[i + 1]) * 16 + val(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

} // namespace tarnwick::gltf
