// `tarnwick version`: the program's version text.
#include "Command.h"

#include <cstdio>

namespace {

void SetupVersion(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto* cmd = app.add_subcommand("version", "Print the program's version");
    // Nothing prints while commands are being registered; result is held by reference, so it must
    // outlive the parse.
    cmd->callback([&result] {
        std::printf("tarnwick 2.0.1.0\n");
        result.status = 0;
    });
}

} // namespace

TARNWICK_COMMAND(version, SetupVersion)
