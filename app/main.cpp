// tarnwick: converts game models to and from glTF scenes and runs the
// plug-ins' commands from the shell.
#include "Command.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tarnwick::app {

// The registry is built on the first call, so entries may be added during static initialisation,
// whatever order the source files are initialised in.
std::vector<CommandEntry>& CommandRegistry() {
    static std::vector<CommandEntry> registry;
    return registry;
}

} // namespace tarnwick::app

int main(int argc, char** argv) {
    using namespace tarnwick::app;
    CLI::App app{"tarnwick: move models, skeletons, animations and terrain between "
                 "the game's files and glTF scenes"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "tarnwick 2.0.1.0");

    CommandResult result;
    auto& registry = CommandRegistry();
    // Sorting makes the setup order independent of the order of registration.
    std::sort(registry.begin(), registry.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
    for (auto& entry : registry)
        entry.setup(app, result);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version as a ParseError; exit() prints the text and
        // returns the status, 0 for those two.
        return app.exit(e);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick: %s\n", e.what());
        return 1;
    }
    return result.status;
}
