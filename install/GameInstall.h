// Finding the game's installation on this machine, and the [Environment]
// values that point the plug-ins at it.
//
// The game is recognised by its Data folder, whatever the folders are called
// (letters in any case): a folder is the game's when it holds a folder
// "Data" with at least one model archive (NWN2_Models*.zip) and one material
// archive (NWN2_Materials*.zip). Its skeleton archives are the lod-merged*.zip
// and NWN2_Models*.zip archives there, in that order, each family base file
// first, then its expansions by name; its texture archives the
// NWN2_Materials*.zip ones.
//
// Places searched (all below `home` unless absolute):
//   - Steam: ~/.steam/steam, ~/.steam/root, ~/.local/share/Steam and the
//     Flatpak and Snap folders; every library its steamapps/libraryfolders.vdf
//     names; in each library every folder of steamapps/common, and every
//     Proton prefix of steamapps/compatdata (the game installed into it);
//     a game of a library gets the Proton prefix of its app id
//     (appmanifest_ID.acf "installdir"), where its user folders are;
//   - Wine prefixes: $WINEPREFIX and ~/.wine;
//   - other launchers: Lutris (~/Games/*, the prefixes its game files in
//     ~/.config/lutris/games and ~/.local/share/lutris/games name), Heroic
//     (~/Games/Heroic/*, its Prefixes, and the games and prefixes its
//     configuration names: ~/.config/heroic/GamesConfig/*.json "winePrefix",
//     the "install_path" of ~/.config/heroic/gog_store/installed.json and
//     legendaryConfig/legendary/installed.json; a game of ~/Games/Heroic/NAME
//     gets the prefix Prefixes/NAME or Prefixes/default/NAME), Bottles
//     (native and Flatpak) and PlayOnLinux prefixes.
// In a Wine prefix the game is found through the install paths its registry
// (system.reg) holds in values such as "Location", "InstallLocation" or
// "Path", and by looking two levels deep in drive_c's Program Files,
// Program Files (x86), GOG Games and Games folders.
//
// The user's override folder (loose files the game loads before its
// archives) is "Documents/Neverwinter Nights 2/override" of a user of the
// game's prefix ("My Documents" too), when it exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

struct InstallSearch {
    std::filesystem::path home;
    std::optional<std::filesystem::path> winePrefix; // $WINEPREFIX
    std::string user;                                // $USER, preferred among a prefix's users
};

// HOME, WINEPREFIX and USER of the process.
InstallSearch DefaultInstallSearch();

struct GameInstall {
    std::filesystem::path folder; // holding Data
    std::string where;            // how it was found: "Steam library /x", "Wine prefix /y", ...
    std::filesystem::path prefix; // the Wine prefix the game runs in; empty when none is known
    std::vector<std::filesystem::path> skeletonArchives;
    std::vector<std::filesystem::path> textureArchives;
    std::filesystem::path overrideFolder; // empty when none was found
};

// The game's install in `folder`, or nullopt when it is not one.
std::optional<GameInstall> RecognizeGameFolder(const std::filesystem::path& folder);

// Every installation found, each once, in the order above.
std::vector<GameInstall> FindGameInstalls(const InstallSearch& search);

// The library folders ("path" values) of a Steam libraryfolders.vdf text.
std::vector<std::filesystem::path> ParseSteamLibraryFolders(std::string_view vdf);

// A Windows path of a Wine prefix ("C:\Games\X") as a path of this system,
// through the prefix's dosdevices links (drive_c for C:); nullopt when it
// is not a drive path.
std::optional<std::filesystem::path> WindowsPathInPrefix(const std::filesystem::path& prefix, std::string_view path);

// The installation the [Environment] archives of a configuration point at:
// the game folder of the first GR2Zip or TextureZip archive that lies in one
// (the values as expanded by the plug-ins). nullopt when none does.
std::optional<GameInstall> InstallOfArchives(const std::vector<std::filesystem::path>& archives);

// One [Environment] value: the user's list (";"-separated, kept as written,
// in its order) without the entries named in `drop` (another
// installation's paths, which the one in use replaces), with each of `add`
// appended that it does not hold yet. `userExpanded` is the user's list as
// the plug-ins expand it, compared with `add` and `drop` too.
std::string MergePathList(std::string_view userList, std::string_view userExpanded,
                          const std::vector<std::filesystem::path>& add,
                          const std::vector<std::filesystem::path>& drop = {});

// Every path of an installation that setup writes: its archives and its
// override folder.
std::vector<std::filesystem::path> InstallPaths(const GameInstall& install);

} // namespace tarnwick::app
