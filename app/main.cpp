// tarnwick: converts game models to and from glTF scenes and runs the
// plug-ins' commands from the shell.
//
// Usage errors (no command, an unknown command or option, a missing or bad
// argument) are one line on standard error naming what was wrong and where
// help is, with exit status 2; `tarnwick help [COMMAND...]` and `--help`
// print help on standard output with status 0. Commands exit 1 when they
// fail.
#include "Command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace tarnwick::app {

// The registry is built on the first call, so entries may be added during static initialisation,
// whatever order the source files are initialised in.
std::vector<CommandEntry>& CommandRegistry() {
    static std::vector<CommandEntry> registry;
    return registry;
}

} // namespace tarnwick::app

namespace {

constexpr int kUsageStatus = 2;

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The subcommand `name` of `app`, or null.
CLI::App* Subcommand(CLI::App* app, const std::string& name) {
    if (name.empty() || IsOption(name))
        return nullptr;
    for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_name() == name)
            return sub;
    return nullptr;
}

// The words of the command line that name (sub)commands, from the start:
// "prop set" of "prop --library x set NWN2ExportProp ...". Options between
// them are passed over; the first other word ends the path.
std::vector<CLI::App*> CommandPath(CLI::App& app, const std::vector<std::string>& args) {
    std::vector<CLI::App*> path;
    CLI::App* at = &app;
    bool skipValue = false;
    for (const auto& arg : args) {
        if (arg == "--")
            break;
        if (IsOption(arg)) {
            // An option of the command in hand may take the next word.
            skipValue = arg.find('=') == std::string::npos && arg.rfind("--", 0) == 0;
            continue;
        }
        CLI::App* sub = Subcommand(at, arg);
        if (!sub) {
            if (skipValue) {
                skipValue = false;
                continue;
            }
            break;
        }
        skipValue = false;
        path.push_back(sub);
        at = sub;
    }
    return path;
}

std::string PathName(const std::vector<CLI::App*>& path) {
    std::string name = "tarnwick";
    for (const CLI::App* sub : path)
        name += " " + sub->get_name();
    return name;
}

int Usage(const std::string& who, const std::string& what, const std::string& helpFor) {
    std::fprintf(stderr, "%s: %s (see tarnwick help%s%s)\n", who.c_str(), what.c_str(), helpFor.empty() ? "" : " ",
                 helpFor.c_str());
    return kUsageStatus;
}

// CLI11's message as one of ours: lower case first, unknown arguments
// named as options or as extra words.
std::string Reworded(const CLI::ParseError& e, const std::vector<std::string>& args) {
    std::string text = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const auto colon = text.find(": ");
        const std::string extras = colon == std::string::npos ? text : text.substr(colon + 2);
        const bool option = !extras.empty() && extras[0] == '-';
        text = (option ? "unknown option " : "unexpected argument ") + extras;
    } else if (text == "A subcommand is required") {
        text = "a subcommand is required";
    } else if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
               std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        // After "--" every argument is a file: an option given there is not one.
        const auto end = std::find(args.begin(), args.end(), "--");
        if (end != args.end() && std::any_of(end + 1, args.end(), IsOption))
            text += "; every argument after -- is a file name, so give the options before it";
    }
    return text;
}

// The end of a run that did its command. Every file it wrote is already
// durable (synced before it took its name), so what exit would still do is
// run the destructors of the 21 loaded objects' statics and free what they
// hold, all of which the kernel drops with the process anyway: the streams
// are flushed and the process ends there. Sanitized builds exit in full,
// so the leak check and the sanitizers' reports still run.
int Finish(int status) {
#if defined(TARNWICK_QUICK_EXIT)
    std::fflush(nullptr);
    std::_Exit(status);
#else
    return status;
#endif
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarnwick::app;
    CLI::App app{"tarnwick: move models, skeletons, animations and terrain between "
                 "the game's files and glTF scenes"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "tarnwick 2.0.1.0");
    app.footer("tarnwick help COMMAND shows a command's options. Usage errors exit with status 2, failures with 1.");

    CommandResult result;
    auto& registry = CommandRegistry();
    std::sort(registry.begin(), registry.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A run of one command sets up that command alone: making every
    // command's options took a fifth of an empty import's instructions.
    // All of them when the run asks for help or names another command
    // anywhere (where the parser could take that word for the command).
    auto named = [&](const std::string& word) {
        return std::find_if(registry.begin(), registry.end(), [&](const CommandEntry& e) { return e.name == word; });
    };
    const auto only = args.empty() || args[0] == "help" ? registry.end() : named(args[0]);
    const bool alone = only != registry.end() && std::none_of(args.begin() + 1, args.end(), [&](const std::string& a) {
                           return named(a) != registry.end();
                       });
    if (alone)
        only->setup(app, result);
    else
        for (auto& entry : registry)
            entry.setup(app, result);

    if (args.empty())
        return Usage("tarnwick", "no command given", "");
    if (args[0] == "help") {
        // tarnwick help [COMMAND [SUBCOMMAND]]
        CLI::App* at = &app;
        std::string name = "tarnwick";
        for (std::size_t i = 1; i < args.size(); ++i) {
            CLI::App* sub = Subcommand(at, args[i]);
            if (!sub)
                return Usage("tarnwick help",
                             at == &app ? "no command \"" + args[i] + "\""
                                        : "no subcommand \"" + args[i] + "\" of " + name,
                             at == &app ? "" : name.substr(9));
            at = sub;
            name += " " + args[i];
        }
        std::fputs(at->help().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (IsOption(args[0]) && args[0] != "--help" && args[0] != "-h" && args[0] != "--version")
        return Usage("tarnwick", "unknown option " + args[0], "");
    if (!IsOption(args[0]) && !Subcommand(&app, args[0]))
        return Usage("tarnwick", "no command \"" + args[0] + "\"", "");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const auto path = CommandPath(app, args);
        const std::string who = PathName(path);
        return Usage(who, Reworded(e, args), who.size() > 9 ? who.substr(9) : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick: %s\n", e.what());
        return 1;
    }
    return Finish(result.status);
}
