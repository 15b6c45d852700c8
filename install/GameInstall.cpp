/*
 * Finds installed copies of the game by testing candidate folders and keeps the path lists built
 * from them. `FindGameInstalls` hands an `InstallSearch` to a `Finder`, which walks the places
 * launchers use and passes likely folders to `RecognizeGameFolder`; that function alone decides
 * what counts as an installation. Finds are keyed by folder identity, so one folder reached by
 * several routes gives one `GameInstall`, completed by later routes. The order of the walk
 * matters: the first route to a folder sets its `where`, and the last step fills gaps left by all
 * the others. File system errors are mostly taken as "not there", so a search goes on past folders
 * it cannot read. `InstallPaths` and `MergePathList` then turn a result into entries of a
 * semicolon-separated list.
 */
#include "install/GameInstall.h"

#include "platform/Environment.h"
#include "format/NoCase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tarnwick::app {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of a long string is
// not scanned.
bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// The size test comes first because the subtraction would wrap around for a string shorter than
// the suffix.
bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The `error_code` overload does not throw: a missing or unreadable path answers false, and a link
// to a folder answers true.
bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The entries of a folder, sorted by name; empty when it cannot be read.
std::vector<fs::directory_entry> Entries(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    // A failed open leaves `ec` set and the loop below is not entered. A failure later on,
    // reported by `increment`, ends the loop and keeps the entries read up to then.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        out.push_back(*it);
    // Directory order is unspecified, so without the sort the order of the finds, and which route
    // meets a folder first, could differ between machines.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    return out;
}

std::vector<fs::path> SubFolders(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : Entries(dir)) {
        std::error_code ec;
        if (e.is_directory(ec))
            out.push_back(e.path());
    }
    return out;
}

// The child of `dir` named `name` without regard to case (an exact match
// first).
std::optional<fs::path> ChildNoCase(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    // The exact spelling costs one lookup instead of a listing. It also settles the choice where a
    // case-sensitive file system holds both "Data" and "data"; without an exact match, the first
    // in sorted order is taken.
    if (fs::exists(dir / std::string(name), ec))
        return dir / std::string(name);
    const std::string want = Lower(name);
    for (const auto& e : Entries(dir))
        if (Lower(e.path().filename().string()) == want)
            return e.path();
    return std::nullopt;
}

// A path below `dir` whose parts are matched without regard to case.
std::optional<fs::path> PathNoCase(fs::path dir, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
        auto next = ChildNoCase(dir, part);
        if (!next)
            return std::nullopt;
        // `dir` becomes the name as spelt on disk, so the next part is looked up in a folder that
        // exists. With "Documents" missing, the walk stops there and answers nothing.
        dir = *next;
    }
    return dir;
}

// A file that is missing, unreadable or larger than `limit` gives an empty text, which the parsers
// here read as a file without entries. Callers therefore need no error path, but cannot tell these
// cases from an empty file.
std::string ReadFileText(const fs::path& file, std::size_t limit = std::size_t(64) << 20) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > limit)
        return {};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The quoted strings of a line of Valve's KeyValues text ("key" "value"),
// backslash escapes undone.
std::vector<std::string> QuotedStrings(std::string_view line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"')
            continue;
        std::string s;
        // The loop leaves `i` on the closing quote and the outer `++i` steps past it, so that
        // quote is not taken for an opening one. A string without a closing quote runs to the end
        // of the line and is still returned.
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            // The backslash is skipped and the character after it taken as it is, so an escaped
            // quote does not end the string. A backslash that ends the line stays in the string.
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            s += line[i];
        }
        out.push_back(std::move(s));
    }
    return out;
}

// What a folder is, whatever it is called: its device and inode when it
// exists (links followed), else its path made absolute and normal.
struct FolderKey {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path; // only when the folder cannot be looked at
    // All three fields are compared. A folder that `stat` can reach leaves `path` empty, so two
    // spellings or a link to it give equal keys.
    bool operator==(const FolderKey&) const = default;
};

// Hashes the same three fields that `operator==` compares, as the unordered containers need equal
// keys to hash alike. The running hash is mixed into each step so that swapping device and inode
// does not give the same result, as a plain xor would.
struct FolderKeyHash {
    std::size_t operator()(const FolderKey& k) const {
        std::size_t h = std::hash<std::string>()(k.path);
        h ^= std::hash<std::uint64_t>()(std::uint64_t(k.device)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint64_t>()(std::uint64_t(k.inode)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

FolderKey KeyOf(const fs::path& folder) {
    FolderKey key;
    struct stat st {};
    // `stat` follows links, so `~/.steam/steam` linked to another folder gets the key of its
    // target.
    if (::stat(folder.c_str(), &st) == 0) {
        key.device = st.st_dev;
        key.inode = st.st_ino;
        return key;
    }
    std::error_code ec;
    // For a folder that cannot be looked at, the part of the path that exists is still resolved,
    // and the text stands for identity. If even that fails, the path as given is normalised, so
    // "/a/./b" and "/a/b" still agree.
    fs::path p = fs::weakly_canonical(folder, ec);
    key.path = (ec ? folder : p).lexically_normal().string();
    return key;
}

// Folders met so far, each once under whichever name it was met first:
// one look at the folder per name, not one comparison with every folder
// met before.
using FolderSet = std::unordered_set<FolderKey, FolderKeyHash>;
template <typename T>
using FolderMap = std::unordered_map<FolderKey, T, FolderKeyHash>;

// Names of registry values that hold install folders.
bool IsInstallValueName(const std::string& lowerName) {
    // The names are in lower case because the caller lowers the value name before asking. A new
    // name has to be added in lower case too, or it cannot match.
    static const char* const names[] = {"location", "installlocation", "installpath", "installdir",
                                        "path",     "gamepath",        "install_path"};
    for (const char* n : names)
        if (lowerName == n)
            return true;
    return false;
}

// The string values of a Wine registry file whose names are install-folder
// names, unescaped ("C:\\Games" -> "C:\Games").
std::vector<std::string> InstallPathsInRegistry(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Named values start with a quote; section headers in brackets and the default value,
        // written "@=", do not.
        if (line.empty() || line[0] != '"')
            continue;
        auto strings = QuotedStrings(line);
        // "Name"="Value": the line holds exactly these two strings, with "=".
        const auto eq = line.find("\"=\"");
        // A value of another type, such as "Version"=dword:00000001, holds one quoted string and
        // is passed over here.
        if (strings.size() != 2 || eq == std::string::npos)
            continue;
        if (IsInstallValueName(Lower(strings[0])))
            out.push_back(strings[1]);
    }
    return out;
}

// Holds the state of one search: the finds, an index from folder identity to find, and the
// prefixes already walked. The walks overlap on purpose, and `Add` and `prefixesSeen_` absorb the
// repeats.
class Finder {
public:
    // Only a reference to `search` is kept, so it must outlive the `Finder`.
    explicit Finder(const InstallSearch& search) : search_(search) {}

    std::vector<GameInstall> Run() {
        // Steam libraries go first, so that a game found in one is labelled with its library even
        // if a later walk meets the same folder. `OtherLaunchers` must stay last, because its
        // final loop completes the finds of all the walks.
        SteamLibraries();
        if (search_.winePrefix && !search_.winePrefix->empty())
            Prefix(*search_.winePrefix, "Wine prefix");
        Prefix(Home(".wine"), "Wine prefix");
        OtherLaunchers();
        // The result is moved out of the member, so `Run` is good for one call; `foundAt_` would
        // afterwards index an emptied list.
        return std::move(found_);
    }

private:
    fs::path Home(const std::string& relative) const { return search_.home / relative; }

    void Add(GameInstall install) {
        // `found_.size()` is the index the new find will take once it is pushed below. Finds are
        // not removed or reordered during a search, which keeps these indices valid.
        auto [it, added] = foundAt_.emplace(KeyOf(install.folder), found_.size());
        if (!added) {
            // Found again: a prefix learnt later fills in what is missing.
            GameInstall& f = found_[it->second];
            // Only empty fields are filled, so the first route that knew a prefix keeps its say. A
            // game met in `~/Games` without a prefix, for example, gains one when the walk of that
            // prefix reaches the same folder.
            if (f.prefix.empty())
                f.prefix = install.prefix;
            if (f.overrideFolder.empty())
                f.overrideFolder = install.overrideFolder;
            return;
        }
        found_.push_back(std::move(install));
    }

    // Called on folders that are mere guesses; one that is not a game folder is dropped without a
    // trace. An empty `prefix` means the route knows none, and the override folder then stays
    // empty for `Add` or the end of `OtherLaunchers` to fill.
    void Candidate(const fs::path& folder, const std::string& where, const fs::path& prefix) {
        auto install = RecognizeGameFolder(folder);
        if (!install)
            return;
        install->where = where;
        install->prefix = prefix;
        if (!prefix.empty())
            install->overrideFolder = OverrideIn(prefix);
        Add(std::move(*install));
    }

    // The override folder of the users of a prefix, $USER and steamuser first.
    fs::path OverrideIn(const fs::path& prefix) const {
        auto users = PathNoCase(prefix, {"drive_c", "users"});
        if (!users)
            return {};
        std::vector<fs::path> candidates;
        // "steamuser" is the user name inside Proton prefixes, where the login name usually has no
        // folder.
        for (const std::string& preferred : {search_.user, std::string("steamuser")})
            if (!preferred.empty())
                if (auto u = ChildNoCase(*users, preferred))
                    candidates.push_back(*u);
        // The preferred users turn up again here. That costs a repeated look but changes nothing,
        // since the first match wins.
        for (const auto& u : SubFolders(*users))
            candidates.push_back(u);
        // Users are the outer loop, so a preferred user's "My Documents" wins over another user's
        // "Documents".
        for (const auto& user : candidates)
            for (std::string_view docs : {"Documents", "My Documents"})
                if (auto o = PathNoCase(user, {docs, "Neverwinter Nights 2", "override"}); o && IsDir(*o))
                    return *o;
        return {};
    }

    // Looks for games in one Wine prefix, first where its registry points, then in the usual
    // folders of drive C. Callers may pass any folder, as one without `drive_c` is ignored.
    void Prefix(const fs::path& prefix, const std::string& kind) {
        auto driveC = ChildNoCase(prefix, "drive_c");
        if (!driveC || !IsDir(*driveC))
            return;
        // Marked only after the `drive_c` test. A prefix reached again, through a link or another
        // launcher, is not walked twice, and keeps the label of its first `kind`.
        if (!prefixesSeen_.insert(KeyOf(prefix)).second)
            return;
        const std::string where = kind + " " + prefix.string();
        // Registry values are Windows paths and may lead to another drive or name some other
        // program; `WindowsPathInPrefix` translates them and `Candidate` sorts out the rest.
        if (auto reg = ChildNoCase(prefix, "system.reg"))
            for (const std::string& value : InstallPathsInRegistry(ReadFileText(*reg)))
                if (auto folder = WindowsPathInPrefix(prefix, value))
                    Candidate(*folder, where, prefix);
        for (std::string_view top : {"Program Files", "Program Files (x86)", "GOG Games", "Games"}) {
            auto dir = ChildNoCase(*driveC, top);
            if (!dir)
                continue;
            // Two levels are tried, which covers both "GOG Games/GAME" and "Program
            // Files/PUBLISHER/GAME". Anything deeper is found only through the registry.
            for (const auto& a : SubFolders(*dir)) {
                Candidate(a, where, prefix);
                for (const auto& b : SubFolders(a))
                    Candidate(b, where, prefix);
            }
        }
    }

    void SteamLibraries() {
        std::vector<fs::path> libraries;
        // The set only tells repeats apart; the vector keeps the order in which libraries were
        // met. Several of the roots below are commonly links to one folder.
        FolderSet librariesSeen;
        auto addLibrary = [&](const fs::path& lib) {
            if (!IsDir(lib / "steamapps"))
                return;
            if (librariesSeen.insert(KeyOf(lib)).second)
                libraries.push_back(lib);
        };
        for (const char* root :
             {".steam/steam", ".steam/root", ".local/share/Steam",
              ".var/app/com.valvesoftware.Steam/.local/share/Steam", ".var/app/com.valvesoftware.Steam/data/Steam",
              "snap/steam/common/.local/share/Steam"}) {
            const fs::path dir = Home(root);
            addLibrary(dir);
            // Both places are read, as either may hold the list. The libraries they share are
            // dropped by `addLibrary`, as are listed ones whose disk is not mounted, since those
            // have no `steamapps`.
            for (const char* vdf : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
                for (const auto& lib : ParseSteamLibraryFolders(ReadFileText(dir / vdf)))
                    addLibrary(lib);
        }
        for (const auto& lib : libraries) {
            const fs::path apps = lib / "steamapps";
            // installdir -> app id, from the app manifests.
            std::vector<std::pair<std::string, std::string>> manifests;
            for (const auto& e : Entries(apps)) {
                const std::string name = e.path().filename().string();
                if (!StartsWith(name, "appmanifest_") || !EndsWith(name, ".acf"))
                    continue;
                std::string id, dir;
                std::istringstream in(ReadFileText(e.path(), 1 << 20));
                for (std::string line; std::getline(in, line);) {
                    auto s = QuotedStrings(line);
                    // Keys are compared without case, and lines that do not hold exactly two
                    // strings, such as braces and section names, fall through.
                    if (s.size() == 2 && Lower(s[0]) == "appid")
                        id = s[1];
                    if (s.size() == 2 && Lower(s[0]) == "installdir")
                        dir = s[1];
                }
                // Both values are needed to link a game to its prefix. The folder name is lowered
                // here because the lookup below compares it with a lowered name.
                if (!id.empty() && !dir.empty())
                    manifests.emplace_back(Lower(dir), id);
            }
            const std::string where = "Steam library " + lib.string();
            for (const auto& game : SubFolders(apps / "common")) {
                fs::path prefix;
                const std::string dir = Lower(game.filename().string());
                // Game folders are named after `installdir` but Proton prefixes after the app id,
                // so the manifest joins them: with "installdir" "Game" and "appid" "1234",
                // `common/Game` gets `compatdata/1234/pfx`. A game without such a folder keeps an
                // empty prefix.
                for (const auto& [installDir, id] : manifests)
                    if (installDir == dir && IsDir(apps / "compatdata" / id / "pfx"))
                        prefix = apps / "compatdata" / id / "pfx";
                Candidate(game, where, prefix);
            }
            // These prefixes are walked as well because a game can be installed inside one, by an
            // installer run through Steam, and then has no folder of its own in `common`.
            for (const auto& app : SubFolders(apps / "compatdata"))
                Prefix(app / "pfx", "Proton prefix");
        }
    }

    void OtherLaunchers() {
        // Lutris installs into ~/Games/NAME, the prefix usually inside it.
        for (const auto& game : SubFolders(Home("Games"))) {
            // `HeroicGames` walks this folder itself, with its own label and knowledge of
            // prefixes. Taking it here would label those games as plain "Games folder" finds
            // first.
            if (game.filename() == "Heroic")
                continue;
            Candidate(game, "Games folder " + Home("Games").string(), {});
            for (const auto& sub : SubFolders(game))
                Candidate(sub, "Games folder " + Home("Games").string(), {});
            // Comes after the candidates above. For a game folder that is itself a prefix, this
            // walk reaches the games inside `drive_c` and gives them the prefix.
            Prefix(game, "Lutris prefix");
        }
        // Lutris keeps its game files in ~/.config/lutris/games, newer
        // versions in ~/.local/share/lutris/games.
        std::vector<fs::directory_entry> lutrisGames = Entries(Home(".config/lutris/games"));
        for (auto& e : Entries(Home(".local/share/lutris/games")))
            lutrisGames.push_back(std::move(e));
        for (const auto& yml : lutrisGames) {
            // The files are YAML, but only one key is wanted, so they are scanned line by line
            // rather than parsed.
            std::istringstream in(ReadFileText(yml.path(), 1 << 20));
            for (std::string line; std::getline(in, line);) {
                const auto at = line.find("prefix:");
                if (at == std::string::npos)
                    continue;
                // 7 is the length of "prefix:". From `prefix: '~/Games/x'` the two trims below
                // leave `~/Games/x`.
                std::string value = line.substr(at + 7);
                // For a value of blanks only, the search gives `npos` and the whole string is
                // erased; the next line then finds `npos` too, whose `+ 1` wraps to 0, and the
                // value stays empty.
                value.erase(0, value.find_first_not_of(" \t'\""));
                value.erase(value.find_last_not_of(" \t'\"\r") + 1);
                // "~/Games/x" loses its first two characters and becomes `home / "Games/x"`. They
                // must both go, because appending a path that starts with "/" would replace
                // `home`. A lone "~" leaves an empty rest, which means the home folder.
                if (!value.empty())
                    Prefix(value[0] == '~' ? search_.home / value.substr(value.size() > 1 ? 2 : 1) : fs::path(value),
                           "Lutris prefix");
            }
        }
        HeroicGames();
        for (const char* bottles :
             {".local/share/bottles/bottles", ".var/app/com.usebottles.bottles/data/bottles/bottles"})
            for (const auto& b : SubFolders(Home(bottles)))
                Prefix(b, "Bottles prefix");
        for (const auto& p : SubFolders(Home(".PlayOnLinux/wineprefix")))
            Prefix(p, "PlayOnLinux prefix");
        // A game found outside a prefix (a copied folder run with Wine) uses
        // the default prefix's user folders.
        for (auto& f : found_)
            if (f.overrideFolder.empty() && f.prefix.empty()) {
                // The prefix chosen by the user comes before the default one. Only the override
                // folder is filled in; `prefix` stays empty, since the game was not found in
                // either.
                if (search_.winePrefix && !search_.winePrefix->empty())
                    f.overrideFolder = OverrideIn(*search_.winePrefix);
                if (f.overrideFolder.empty())
                    f.overrideFolder = OverrideIn(Home(".wine"));
            }
    }

    // A Wine prefix as Heroic names it: the folder itself, or its pfx
    // (a Proton prefix); empty when neither holds drive_c.
    static fs::path WinePrefixIn(const fs::path& folder) {
        if (IsDir(folder / "drive_c"))
            return folder;
        if (IsDir(folder / "pfx" / "drive_c"))
            return folder / "pfx";
        return {};
    }

    // The string values of `key` in a JSON text, in order, with the "appName"
    // of the object each is in ("" when it has none). Heroic's files are
    // small and flat enough that a scan for "key": "value" pairs reads them.
    static std::vector<std::pair<std::string, std::string>> JsonValues(const std::string& text, std::string_view key) {
        std::vector<std::pair<std::string, std::string>> out;
        std::string app;
        // Expects a colon and then a quoted string after `at`, with blanks allowed between. A key
        // whose value is a number, null or an object gives nothing, and so does the key's text
        // used as a value, which no colon follows.
        auto stringAfter = [&](std::size_t at) -> std::optional<std::string> {
            at = text.find_first_not_of(" \t\r\n", at);
            if (at == std::string::npos || text[at] != ':')
                return std::nullopt;
            at = text.find_first_not_of(" \t\r\n", at + 1);
            if (at == std::string::npos || text[at] != '"')
                return std::nullopt;
            std::string value;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                value += text[at];
            }
            return value;
        };
        const std::string quotedKey = "\"" + std::string(key) + "\"";
        for (std::size_t at = 0; at < text.size(); ++at) {
            // An object starts without a name, so the name of the previous game is not carried
            // over to one that has none.
            if (text[at] == '{')
                app.clear();
            // 9 is the length of "appName" with its two quotes, which keeps longer keys that
            // merely contain the word from matching.
            if (text.compare(at, 9, "\"appName\"") == 0)
                if (auto v = stringAfter(at + 9))
                    app = *v;
            if (text.compare(at, quotedKey.size(), quotedKey) == 0)
                if (auto v = stringAfter(at + quotedKey.size()); v && !v->empty())
                    out.emplace_back(app, *v);
        }
        return out;
    }

    void HeroicGames() {
        const fs::path heroic = Home("Games/Heroic");
        const std::string where = "Heroic folder " + heroic.string();
        // Prefixes by the game (app) they were made for.
        std::vector<std::pair<std::string, fs::path>> prefixes;
        for (const auto& config : Entries(Home(".config/heroic/GamesConfig")))
            for (const auto& [app, value] : JsonValues(ReadFileText(config.path(), 1 << 20), "winePrefix")) {
                // The configured path may be stale; one that holds no `drive_c`, directly or below
                // `pfx`, gives an empty path and is left out.
                const fs::path prefix = WinePrefixIn(value);
                // An entry without an app name goes under the stem of its file, so settings in
                // `1234.json` count for app "1234".
                if (!prefix.empty())
                    prefixes.emplace_back(app.empty() ? config.path().stem().string() : app, prefix);
            }
        auto prefixOf = [&](const std::string& app, const fs::path& game) {
            // A configured prefix for the app wins over one guessed from the folder name below. An
            // empty `app` skips this loop in effect, so that it cannot match by accident.
            for (const auto& [name, prefix] : prefixes)
                if (!app.empty() && name == app)
                    return prefix;
            for (const fs::path& folder :
                 {heroic / "Prefixes" / game.filename(), heroic / "Prefixes" / "default" / game.filename()})
                if (auto prefix = WinePrefixIn(folder); !prefix.empty())
                    return prefix;
            return fs::path();
        };
        for (const auto& game : SubFolders(heroic)) {
            if (game.filename() == "Prefixes")
                continue;
            // The folder name is not an app id, so no app is given and the prefix comes from the
            // folder of the same name under `Prefixes`.
            Candidate(game, where, prefixOf("", game));
        }
        // Games installed elsewhere, as Heroic's stores list them.
        for (const char* list :
             {".config/heroic/gog_store/installed.json", ".config/heroic/legendaryConfig/legendary/installed.json",
              ".config/heroic/nile_config/nile/installed.json"})
            for (const auto& [app, path] : JsonValues(ReadFileText(Home(list), 16 << 20), "install_path"))
                Candidate(path, "Heroic library " + Home(list).string(), prefixOf(app, path));
        // Walked after the games themselves, so that those keep their Heroic labels; this adds
        // games installed inside a prefix.
        for (const auto& [app, prefix] : prefixes)
            Prefix(prefix, "Heroic prefix");
        for (const auto& p : SubFolders(heroic / "Prefixes")) {
            Prefix(p, "Heroic prefix");
            // Prefixes may lie one level deeper, as in `Prefixes/default/NAME`, and Proton ones
            // deeper still in `pfx`. For a Proton prefix directly under `Prefixes`, `q` is its
            // `pfx` folder. Folders that are no prefix fall out in `Prefix`.
            for (const auto& q : SubFolders(p)) {
                Prefix(q, "Heroic prefix");
                Prefix(q / "pfx", "Heroic prefix");
            }
        }
    }

    const InstallSearch& search_;
    std::vector<GameInstall> found_;
    FolderMap<std::size_t> foundAt_; // index in found_
    FolderSet prefixesSeen_;
};

} // namespace

InstallSearch DefaultInstallSearch() {
    InstallSearch s;
    s.home = platform::GetEnvironmentVariable("HOME").value_or("");
    // An empty WINEPREFIX counts as unset, leaving `~/.wine` as the only Wine prefix taken by
    // default.
    if (auto p = platform::GetEnvironmentVariable("WINEPREFIX"); p && !p->empty())
        s.winePrefix = fs::path(*p);
    s.user = platform::GetEnvironmentVariable("USER").value_or("");
    return s;
}

// A game folder is one whose `Data` folder holds at least one model archive and one material
// archive; the folder's own name plays no part. Only file names are looked at, the archives are
// not opened.
std::optional<GameInstall> RecognizeGameFolder(const fs::path& folder) {
    auto data = ChildNoCase(folder, "Data");
    if (!data || !IsDir(*data))
        return std::nullopt;
    std::vector<fs::path> lod, models, materials;
    for (const auto& e : Entries(*data)) {
        std::error_code ec;
        if (!e.is_regular_file(ec))
            continue;
        const std::string name = Lower(e.path().filename().string());
        if (!EndsWith(name, ".zip"))
            continue;
        if (StartsWith(name, "lod-merged"))
            lod.push_back(e.path());
        else if (StartsWith(name, "nwn2_models"))
            models.push_back(e.path());
        else if (StartsWith(name, "nwn2_materials"))
            materials.push_back(e.path());
    }
    // The "lod-merged" archives are optional: a folder without them is accepted, and its skeleton
    // list then starts with the models.
    if (models.empty() || materials.empty())
        return std::nullopt;
    auto byName = [](std::vector<fs::path>& list) {
        // `Entries` sorted by exact spelling, which puts capitals before small letters. Sorting by
        // lowered names makes the order the same however a copy spells its files.
        std::sort(list.begin(), list.end(), [](const fs::path& a, const fs::path& b) {
            return Lower(a.filename().string()) < Lower(b.filename().string());
        });
    };
    byName(lod);
    byName(models);
    byName(materials);
    GameInstall install;
    install.folder = folder;
    // The lod archives stay ahead of the model archives, whatever their names, because the two
    // lists are sorted apart and then joined.
    install.skeletonArchives = lod;
    install.skeletonArchives.insert(install.skeletonArchives.end(), models.begin(), models.end());
    install.textureArchives = materials;
    return install;
}

std::vector<GameInstall> FindGameInstalls(const InstallSearch& search) { return Finder(search).Run(); }

std::vector<fs::path> ParseSteamLibraryFolders(std::string_view vdf) {
    std::vector<fs::path> out;
    std::size_t start = 0;
    while (start < vdf.size()) {
        std::size_t end = vdf.find('\n', start);
        if (end == std::string_view::npos)
            end = vdf.size();
        // The text is read line by line without tracking its nesting, so a library's path must
        // stand on one line with its key.
        auto s = QuotedStrings(vdf.substr(start, end - start));
        // New form: "path" "/x"; old form: "1" "/x".
        if (s.size() == 2 && !s[1].empty() &&
            (Lower(s[0]) == "path" || (!s[0].empty() && std::all_of(s[0].begin(), s[0].end(), [](char c) {
                 return std::isdigit(static_cast<unsigned char>(c));
             }) && s[1][0] == '/')))
            out.emplace_back(s[1]);
        start = end + 1;
    }
    return out;
}

std::optional<fs::path> WindowsPathInPrefix(const fs::path& prefix, std::string_view path) {
    // Only paths with a drive letter can be placed in a prefix. Relative paths, network paths and
    // empty values answer nothing.
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return std::nullopt;
    const char drive = LowerAscii(path[0]);
    // Wine keeps a link for each drive in `dosdevices`, so "D:\Games" is followed to wherever `d:`
    // points. Without a usable link only drive C has a known place, the `drive_c` folder.
    fs::path root = prefix / "dosdevices" / (std::string(1, drive) + ":");
    if (!IsDir(root)) {
        if (drive != 'c')
            return std::nullopt;
        root = prefix / "drive_c";
    }
    fs::path out = root;
    std::string part;
    auto flush = [&] {
        if (part.empty())
            return;
        // Windows names compare without case; take the folder as it is spelt here.
        auto child = ChildNoCase(out, part);
        // A part that is not on disk is added as written, so the answer can name a folder that
        // does not exist; the caller has to check it. With `drive_c/games` on disk, "C:\Games\New"
        // gives `drive_c/games/New`.
        out = child ? *child : out / part;
        part.clear();
    };
    // Separators only end a part and empty parts are dropped, so "C:\\Games" with doubled
    // separators and "C:/Games/" lead to the same folder.
    for (char c : path.substr(2)) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    flush();
    return out;
}

std::optional<GameInstall> InstallOfArchives(const std::vector<fs::path>& archives) {
    for (const auto& archive : archives) {
        // ARCHIVE is GAME/Data/NAME.zip.
        const fs::path game = archive.parent_path().parent_path();
        if (game.empty())
            continue;
        std::error_code ec;
        if (!fs::is_regular_file(archive, ec))
            continue;
        if (auto install = RecognizeGameFolder(game))
            return install;
    }
    return std::nullopt;
}

// Returns the user's list, less the entries in `drop`, followed by the paths of `add` it does not
// already hold. Entries are kept as written, so variables in them survive, while `userExpanded`
// serves only to compare them with real folders.
std::string MergePathList(std::string_view userList, std::string_view userExpanded, const std::vector<fs::path>& add,
                          const std::vector<fs::path>& drop) {
    auto pieces = [](std::string_view list) {
        std::vector<std::string> out;
        std::string piece;
        // The index runs one past the end so that the last piece, which no semicolon follows, is
        // stored as well. Thus " /a ;;/b" gives "/a" and "/b".
        for (std::size_t i = 0; i <= list.size(); ++i) {
            if (i == list.size() || list[i] == ';') {
                piece.erase(0, piece.find_first_not_of(" \t"));
                piece.erase(piece.find_last_not_of(" \t") + 1);
                if (!piece.empty())
                    out.push_back(piece);
                piece.clear();
            } else {
                piece += list[i];
            }
        }
        return out;
    };
    const std::vector<std::string> written = pieces(userList);
    const std::vector<std::string> expanded = pieces(userExpanded);
    // Another installation's paths, by text and by folder identity.
    std::unordered_set<std::string> dropText;
    FolderSet dropped;
    for (const auto& d : drop) {
        dropText.insert(d.string());
        dropped.insert(KeyOf(d));
    }
    // The text is tried first because it needs no look at the disk; the key then catches other
    // spellings of the same place and links to it.
    auto isDropped = [&](const std::string& entry) { return dropText.count(entry) || dropped.count(KeyOf(entry)); };
    // The expanded list matches the written one entry for entry unless a
    // value expanded into several.
    const bool paired = written.size() == expanded.size();
    std::vector<std::string> kept;
    std::unordered_set<std::string> knownText;
    FolderSet known;
    auto know = [&](const std::string& e) {
        knownText.insert(e);
        known.insert(KeyOf(e));
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        // If the lists pair up, an entry goes when either its written or its expanded form is
        // dropped. Otherwise its expansion cannot be told, and only the written form is tested.
        if (!drop.empty() && (isDropped(written[i]) || (paired && isDropped(expanded[i]))))
            continue;
        kept.push_back(written[i]);
        know(written[i]);
        if (paired)
            know(expanded[i]);
    }
    // Unpaired expansions still count as known, so `add` does not repeat a folder a variable
    // already brings in. Dropped ones are excluded, as they must not keep a path in `add` from
    // being added.
    if (!paired)
        for (const auto& e : expanded)
            if (drop.empty() || !isDropped(e))
                know(e);
    std::string out;
    for (const auto& k : kept)
        out += (out.empty() ? "" : ";") + k;
    for (const auto& a : add) {
        if (knownText.count(a.string()))
            continue;
        // The insertion is also the test, so two spellings of one folder within `add` yield one
        // entry, the first.
        if (!known.insert(KeyOf(a)).second)
            continue;
        knownText.insert(a.string());
        out += (out.empty() ? "" : ";") + a.string();
    }
    return out;
}

std::vector<fs::path> InstallPaths(const GameInstall& install) {
    // Skeleton archives come first, then textures, and the override folder last if one was found.
    // `MergePathList` keeps this order when it appends the paths.
    std::vector<fs::path> paths = install.skeletonArchives;
    paths.insert(paths.end(), install.textureArchives.begin(), install.textureArchives.end());
    if (!install.overrideFolder.empty())
        paths.push_back(install.overrideFolder);
    return paths;
}

} // namespace tarnwick::app
