/*
 * Reads named settings into a table and rewrites their values until they are plain text, with
 * helpers to look one up or split it into a list. LoadEnvironment gathers the raw lines first,
 * then makes three passes over the whole table. Their order matters: text fetched from the
 * registry may itself hold variables, and both may bring in %NAME% parts for the last pass.
 * Variables are expanded recursively by an Expander made afresh for each value, so its cycle check
 * and step count never carry over.
 */
#include "common/Environment.h"

#include "platform/Environment.h"
#include "platform/Profile.h"
#include "platform/Registry.h"

#include <set>

namespace {

// The fixed set does not depend on the locale, and bytes above 127, negative where char is signed,
// simply match nothing.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

struct Expander {
    const EnvironmentTable& table;
    std::set<std::string, std::less<>> active; // names being expanded
    std::size_t steps = 0;

    void Expand(std::string_view text, std::string& out) {
        std::size_t i = 0;
        while (i < text.size()) {
            // Nested calls append to the same out, so this bounds the whole result and not one
            // name's share; once it is full, each enclosing call returns here too.
            if (out.size() >= kMaxEnvironmentValue)
                return;
            char c = text[i];
            if (c != '$') {
                out.push_back(c);
                ++i;
                continue;
            }
            if (i + 1 == text.size()) {
                out.push_back('$');
                return;
            }
            char next = text[i + 1];
            if (next == '$') {
                out.push_back('$');
                i += 2;
                continue;
            }
            if (next != '{' && next != '(') {
                i += 2; // "$" and the character after it are dropped
                continue;
            }
            char close = next == '{' ? '}' : ')';
            auto end = text.find(close, i + 2);
            if (end == std::string_view::npos)
                return; // unclosed reference: the rest is dropped
            // For "${Root}\x", end is 6, the name is the 4 characters from index 2, and i moves on
            // to 7 before any check below can skip the reference.
            std::string_view name = text.substr(i + 2, end - i - 2);
            i = end + 1;
            // The depth limit alone does not bound the work: 30 names that each refer twice to the
            // next would need about 2^30 expansions. Unknown names use up steps too, and literal
            // text after a refused reference is still copied.
            if (++steps > kMaxExpansionSteps || active.size() >= kMaxExpansionDepth ||
                active.find(name) != active.end())
                continue;
            auto it = table.find(std::string(name));
            if (it == table.end())
                continue;
            // The name is active only while its own value is expanded, so "${A}${A}" expands A
            // twice and only a true cycle is cut.
            auto mark = active.emplace(name).first;
            Expand(it->second, out);
            active.erase(mark);
        }
    }
};

} // namespace

std::string ResolveRegistryReference(std::string_view text) {
    std::string_view t = Trim(text);
    if (t.empty())
        return {};
    if (t.front() != '[')
        return std::string(t);
    auto close = t.find(']');
    if (close == std::string_view::npos)
        return {};
    std::string_view keyPath = t.substr(1, close - 1);
    std::string_view rest = t.substr(close + 1);
    // Each mark is optional and is taken off in this order: =@"Location" loses "=", "@" and both
    // quotes, leaving Location.
    if (!rest.empty() && rest.front() == '=')
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '@')
        rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\''))
        rest.remove_prefix(1);
    if (!rest.empty() && (rest.back() == '"' || rest.back() == '\''))
        rest.remove_suffix(1);
    std::string_view valueName = Trim(rest);

    auto slash = keyPath.find('\\');
    if (slash == std::string_view::npos)
        return {};
    std::string_view rootName = keyPath.substr(0, slash);
    std::string_view subkey = keyPath.substr(slash + 1);
    using tarnwick::platform::RegistryRoot;
    static const struct {
        const char* name;
        RegistryRoot root;
    } roots[] = {
        {"HKLM", RegistryRoot::LocalMachine},
        {"HKCU", RegistryRoot::CurrentUser},
        {"HKCR", RegistryRoot::ClassesRoot},
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
        {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    };
    const RegistryRoot* root = nullptr;
    for (const auto& r : roots)
        if (rootName == r.name)
            root = &r.root;
    if (!root)
        return {};

    auto key = tarnwick::platform::RegistryKey::Open(*root, subkey);
    if (!key)
        return {};
    auto value = key->Query(valueName);
    // The value is read into a buffer of kMaxPath bytes: a longer one fails.
    if (!value || value->data.empty() || value->data.size() > kMaxPath)
        return {};
    std::string result(value->data.begin(), value->data.end());
    // Registry text may carry its terminator in the data; left in, it would end up inside values
    // that refer to this one.
    if (auto nul = result.find('\0'); nul != std::string::npos)
        result.resize(nul);
    return result;
}

std::string ExpandVariables(std::string_view text, const EnvironmentTable& table) {
    Expander expander{table, {}, 0};
    std::string out;
    expander.Expand(text, out);
    if (out.size() > kMaxEnvironmentValue)
        out.resize(kMaxEnvironmentValue);
    return out;
}

std::vector<std::string> SplitList(std::string_view text, std::string_view delimiters, bool trim) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find_first_not_of(delimiters, pos);
        if (pos == std::string_view::npos)
            break;
        auto end = text.find_first_of(delimiters, pos);
        std::string_view piece = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (trim)
            piece = Trim(piece);
        // Only trimming can empty a piece: "a; ;b" split at ";" gives just "a" when trimmed, while
        // "a;;b" gives both.
        if (piece.empty())
            break;
        pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        pos = end;
    }
    return pieces;
}

EnvironmentTable LoadEnvironment(const std::filesystem::path& configFile) {
    EnvironmentTable table;
    for (const std::string& raw : tarnwick::platform::GetPrivateProfileSection("Environment", configFile)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';')
            continue;
        // Only the first "=" separates, so a registry reference keeps its own "=" in the value.
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string name(Trim(line.substr(0, eq)));
        table[name] = std::string(Trim(line.substr(eq + 1)));
    }
    for (auto& [name, value] : table)
        value = ResolveRegistryReference(value);
    // Values are replaced in name order: a reference to an earlier name reads its finished text,
    // one to a later name expands that name's text on the way.
    for (auto& [name, value] : table) {
        // The value's own name counts as being expanded: A=${A} gives "".
        Expander expander{table, {name}, 0};
        // The expansion reads from value while it runs, so the result is built apart and moved in
        // afterwards.
        std::string out;
        expander.Expand(value, out);
        if (out.size() > kMaxEnvironmentValue)
            out.resize(kMaxEnvironmentValue);
        value = std::move(out);
    }
    for (auto& [name, value] : table)
        value = tarnwick::platform::ExpandEnvironmentStrings(value);
    return table;
}

std::string LookupEnvironment(const EnvironmentTable& table, std::string_view name) {
    auto it = table.find(std::string(name));
    return it == table.end() ? std::string() : it->second;
}
