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

// The configuration file the plug-ins use, by the same rule as theirs:
// <program folder>/plugcfg/Tarnwick.ini when it exists, else
// UserPlugCfgDir()/Tarnwick.ini when it exists; nullopt when neither does.
std::optional<std::filesystem::path> ConfigFileInUse();

// Gives the host's core interface its plug-in configuration folder
// (UserPlugCfgDir()) unless one is set already.
void SetHostPlugCfgDir(Interface* ip);

}  // namespace tarnwick::app
