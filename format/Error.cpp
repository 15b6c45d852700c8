/*
 * Turns a failure into words and lets callers further up add to its place. Each setter fills a
 * part only when it is still empty, so the place recorded nearest the failure wins, and returns
 * the same Error so that calls can be chained. ErrorPlace::Text joins the known parts, and the two
 * Describe functions put that text after the kind's name and the message.
 */
#include "format/Error.h"

namespace tarnwick {

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::None:
        return "ok";
    case ErrorKind::CannotOpen:
        return "cannot open";
    case ErrorKind::Truncated:
        return "truncated";
    case ErrorKind::WriteFailed:
        return "write failed";
    case ErrorKind::BadSignature:
        return "bad signature";
    case ErrorKind::BadVersion:
        return "bad version";
    case ErrorKind::CountTooLarge:
        return "count too large";
    case ErrorKind::BadOffset:
        return "bad offset";
    case ErrorKind::Overlapping:
        return "overlapping";
    case ErrorKind::NonFinite:
        return "not a finite number";
    case ErrorKind::BadValue:
        return "bad value";
    case ErrorKind::TooLarge:
        return "too large";
    case ErrorKind::Unsupported:
        return "unsupported";
    case ErrorKind::Corrupt:
        return "corrupt";
    case ErrorKind::SystemError:
        return "system error";
    case ErrorKind::Internal:
        return "internal error";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    // Without a default label, a compiler can warn when a new kind is not named above.
    return "unknown error";
}

bool ErrorPlace::Empty() const {
    return file.empty() && !offset && !packet && packetType.empty() && node.empty() && field.empty() && !item;
}

std::string ErrorPlace::Text() const {
    std::string text;
    // The separator depends on the text so far, so whichever part comes first gets no comma before
    // it.
    auto part = [&](const std::string& piece) {
        if (!text.empty())
            text += ", ";
        text += piece;
    };
    if (!file.empty())
        part("file " + file);
    if (offset)
        part("byte " + std::to_string(*offset));
    // Index 2 with type "SKIN" gives "packet 2 (SKIN)"; a type without an index gives "packet
    // SKIN".
    if (packet) {
        std::string p = "packet " + std::to_string(*packet);
        if (!packetType.empty())
            p += " (" + packetType + ")";
        part(p);
    } else if (!packetType.empty()) {
        part("packet " + packetType);
    }
    if (!node.empty())
        part("node \"" + node + "\"");
    if (!field.empty())
        part("field " + field);
    if (item)
        part("item " + std::to_string(*item));
    return text;
}

Error& Error::InFile(const std::string& file) {
    if (place_.file.empty())
        place_.file = file;
    return *this;
}

// Presence is tested, not the value, so an offset of 0 counts as set and stays.
Error& Error::AtOffset(std::uint64_t offset) {
    if (!place_.offset)
        place_.offset = offset;
    return *this;
}

Error& Error::InPacket(std::uint32_t index, const std::string& type) {
    // The type is taken only together with the index, so a later call cannot pair its type with an
    // earlier packet's number.
    if (!place_.packet) {
        place_.packet = index;
        if (place_.packetType.empty())
            place_.packetType = type;
    }
    return *this;
}

Error& Error::InNode(const std::string& node) {
    if (place_.node.empty())
        place_.node = node;
    return *this;
}

Error& Error::InField(const std::string& field) {
    if (place_.field.empty())
        place_.field = field;
    return *this;
}

std::string Error::Describe() const {
    std::string text = KindName();
    if (!message_.empty())
        text += ": " + message_;
    const std::string where = place_.Text();
    if (!where.empty())
        text += "\nat " + where;
    return text;
}

std::string Error::DescribeLine() const {
    std::string text = KindName();
    if (!message_.empty())
        text += ": " + message_;
    const std::string where = place_.Text();
    if (!where.empty())
        text += ", at " + where;
    return text;
}

} // namespace tarnwick
