// Where the tarnwick program keeps the plug-ins' configuration: the host's
// plug-in configuration folder (APP_PLUGCFG_DIR) of the command-line host.
//
//   $TARNWICK_PLUGCFG                    when set and not empty (tests use it)
//   $XDG_CONFIG_HOME/tarnwick/plugcfg    when XDG_CONFIG_HOME is set
//   ~/.config/tarnwick/plugcfg           otherwise
//
// The plug-ins look for "Tarnwick.ini" first in the "plugcfg" folder beside
// the program (build/bin/plugcfg), then in this folder.
#pragma once

#include <filesystem>
#include <optional>

class Interface;

namespace tarnwick::app {

// The per-user plug-in configuration folder (it may not exist).
std::filesystem::path UserPlugCfgDir();

// The folder of the running program.
std::filesystem::path ProgramDir();

// The Blender add-on's folder (tarnwick_nwn2) that came with the program:
// share/tarnwick/blender beside an installed program's prefix
// (PREFIX/lib/tarnwick/../../share) or in the build tree (bin/../share);
// nullopt when neither holds it.
std::optional<std::filesystem::path> BlenderAddonDir();

// The configuration file the plug-ins use, by the same rule as theirs:
// <program folder>/plugcfg/Tarnwick.ini when it exists, else
// UserPlugCfgDir()/Tarnwick.ini when it exists; nullopt when neither does.
std::optional<std::filesystem::path> ConfigFileInUse();

// Gives the host's core interface its plug-in configuration folder
// (UserPlugCfgDir()) unless one is set already.
void SetHostPlugCfgDir(Interface* ip);

// The configuration a user meets first. The plug-ins' scale factors default
// to 1 % of the game's size; the program keeps the game's metres instead by
// writing, when no configuration file is in use yet, the per-user
// UserPlugCfgDir()/Tarnwick.ini holding kDefaultUserConfig, which the user
// may then change. Must run before the plug-in library is loaded (the
// library only uses a file that existed when it loaded). Returns the file
// in use afterwards, or nullopt when none could be written.
inline constexpr const char* kDefaultUserConfig = "; Options of the tarnwick plug-ins (see the README).\n"
                                                  "; Scale factors in percent: 100 keeps the game's metres.\n"
                                                  "[MDBImport]\n"
                                                  "EnableScale=1\n"
                                                  "ScaleFactor=100\n"
                                                  "[MDBExport]\n"
                                                  "ScaleFactor=100\n";
std::optional<std::filesystem::path> EnsureDefaultUserConfig();

} // namespace tarnwick::app
