// Commands of the tarnwick program. Each command lives in its own file under
// commands/ and registers itself:
//
//   static void SetupDump(CLI::App& app, tarnwick::app::CommandResult& result);
//   TARNWICK_COMMAND(dump, SetupDump)
//
// The setup function adds a subcommand to `app` and a callback that runs it;
// the callback stores the exit status in `result.status`.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::app {

struct CommandResult {
    int status = 0;
};

using CommandSetup = std::function<void(CLI::App&, CommandResult&)>;

struct CommandEntry {
    std::string name;
    CommandSetup setup;
};

// All registered commands, sorted by name when main builds the parser.
std::vector<CommandEntry>& CommandRegistry();

struct CommandRegistrar {
    CommandRegistrar(const char* name, CommandSetup setup) { CommandRegistry().push_back({name, std::move(setup)}); }
};

} // namespace tarnwick::app

#define TARNWICK_COMMAND(name, setup) static ::tarnwick::app::CommandRegistrar tarnwick_command_##name(#name, setup);
