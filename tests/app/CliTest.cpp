// The program as a user meets it: commands, exit statuses, messages.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {
// Runs the tarnwick program from a shell line and checks what its user sees: exit status, standard
// output and standard error. Tests pass their arguments to Tw, which keeps the configuration
// inside the test's scratch folder; a test that must first change the working folder builds the
// whole line itself. The larger tests are tables walked by one loop, with SCOPED_TRACE naming the
// failing row. The statuses told apart are 0 for success, 1 for an input that is missing and 2 for
// a usage error.
std::string Tarnwick() { return (BinaryDir() / "bin" / "tarnwick").string(); }

// Runs tarnwick with a configuration folder of the test's own.
int Tw(const ScratchDir& dir, const std::string& args, std::string* out, std::string* err) {
    // args goes in as plain shell text, so the shell splits it: "help prop set" arrives as three
    // arguments and "" as none. A path with spaces has to be quoted by the caller.
    return RunCommand(TarnwickCommand(dir / "cfg") + " " + args, out, err);
}
} // namespace

TEST(Cli, VersionAndHelp) {
    ScratchDir dir;
    std::string out, err;
    EXPECT_EQ(Tw(dir, "version", &out, &err), 0);
    // The whole output is compared, so this text has to change together with the program's
    // version.
    EXPECT_EQ(out, "tarnwick 2.0.1.0\n");
    EXPECT_EQ(Tw(dir, "--version", &out, &err), 0);
    EXPECT_EQ(out, "tarnwick 2.0.1.0\n");
    // help, help COMMAND, help COMMAND SUBCOMMAND and --help: on standard
    // output, status 0, each the help of what it names.
    struct Case {
        const char* args;
        // A piece that only this help text needs to contain, found anywhere in the output; the
        // rest of the wording is free to change.
        const char* shows;
    } cases[] = {
        {"help", "tarnwick help COMMAND shows a command's options"},
        {"--help", "tarnwick help COMMAND shows a command's options"},
        {"help convert", "--to"},
        {"convert --help", "--to"},
        {"help prop set", "VALUE"},
        {"help scene info", "Scene file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Tw(dir, c.args, &out, &err), 0) << err;
        EXPECT_NE(out.find(c.shows), std::string::npos) << out;
        EXPECT_EQ(err, "");
    }
    EXPECT_EQ(Tw(dir, "help help", &out, &err), 2); // no command of that name
}

// Every usage error: status 2, one line on standard error naming what was
// wrong and where help is, nothing on standard output, nothing written.
TEST(Cli, UsageErrorsExitTwoAndSayWhatWasWrong) {
    ScratchDir dir;
    // Given as the output in several rows, none of which may create it; the check after the loop
    // covers them together.
    const std::string glb = (dir / "out.glb").string();
    struct Case {
        std::string args;
        // The start of the message, not all of it: the row for "-j many" stops after the command's
        // name and leaves the reason open.
        std::string line;
    } cases[] = {
        {"", "tarnwick: no command given (see tarnwick help)"},
        {"frobnicate", "tarnwick: no command \"frobnicate\" (see tarnwick help)"},
        {"-V", "tarnwick: unknown option -V (see tarnwick help)"},
        {"help frobnicate", "tarnwick help: no command \"frobnicate\" (see tarnwick help)"},
        {"help prop frob", "tarnwick help: no subcommand \"frob\" of tarnwick prop (see tarnwick help prop)"},
        {"import x.mdb -o " + glb + " --frob", "tarnwick import: unknown option --frob (see tarnwick help import)"},
        {"import x.mdb", "tarnwick import: --output is required (see tarnwick help import)"},
        {"import -- -x.mdb -o " + glb,
         "tarnwick import: --output is required; every argument after -- is a file name, so give the options before "
         "it (see tarnwick help import)"},
        {"import x.mdb -o " + glb + " --yes --no", "tarnwick import: --yes excludes --no (see tarnwick help import)"},
        {"scene info x.glb --no --yes", "tarnwick scene info: --yes excludes --no (see tarnwick help scene info)"},
        {"convert", "tarnwick convert: IN is required (see tarnwick help convert)"},
        {"convert x -o y -j many", "tarnwick convert: "},
        {"prop", "tarnwick prop: a subcommand is required (see tarnwick help prop)"},
        {"prop set NWN2ImportProp enableWalkmesh", "tarnwick prop set: VALUE is required (see tarnwick help prop set)"},
        {"setup --pick 0", "tarnwick setup: --pick 0: installations are numbered from 1 (see tarnwick help setup)"},
        {"setup --pick 1 --game x", "tarnwick setup: --game excludes --pick (see tarnwick help setup)"},
        {"dump", "tarnwick dump: FILE is required (see tarnwick help dump)"},
        {"walk x.glb --node a --surface Dirt",
         "tarnwick walk: --faces or --from-material is required (see tarnwick help walk)"},
        {"walk x.glb --node a --surface Dirt --faces 1 --from-material Dirt",
         "tarnwick walk: --faces excludes --from-material (see tarnwick help walk)"},
        {"convert x -o y --quiet --verbose",
         "tarnwick convert: --verbose excludes --quiet (see tarnwick help convert)"},
        {"version extra", "tarnwick version: unexpected argument extra (see tarnwick help version)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, err;
        // The test creates none of the inputs it names, such as x.mdb. Status 2 instead of the 1
        // of a missing file shows that the arguments are judged before an input is opened.
        EXPECT_EQ(Tw(dir, c.args, &out, &err), 2);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
        // The first newline must be the last character: "abc\n" has size 4 and its newline at 3.
        // An empty err would give npos on both sides, so it is the check above that rejects it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
        EXPECT_EQ(out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(glb));
}

// "--" ends the options: a file whose name starts with "-" is read as one.
TEST(Cli, DoubleDashEndsTheOptions) {
    ScratchDir dir;
    std::string out, err;
    // Makes the model the two later runs read, hence ASSERT. The full path does not begin with
    // "-", so no "--" is needed here.
    ASSERT_EQ(
        Tw(dir,
           "export " + ShellQuote(SourceDir() / "examples" / "crate.gltf") + " -o " + ShellQuote(dir / "-crate.mdb"),
           &out, &err),
        0)
        << err;
    const std::string glb = (dir / "crate.glb").string();
    // The cd lets the file be given by its bare name; with the folder in front, the argument would
    // no longer start with "-". The -o has to stand before "--", since what follows is taken as
    // file names.
    EXPECT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && " + TarnwickCommand(dir / "cfg") + " import -o " +
                             ShellQuote(glb) + " -- -crate.mdb",
                         &out, &err),
              0)
        << err;
    EXPECT_TRUE(std::filesystem::is_regular_file(glb));
    EXPECT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && " + TarnwickCommand(dir / "cfg") + " dump -- -crate.mdb",
                         &out, &err),
              0)
        << err;
    // A packet type in the output shows that the file was really read, not just that its name was
    // accepted.
    EXPECT_NE(out.find("RIGD"), std::string::npos) << out;
}

// A missing input is told in the same words by every command that reads
// one: "tarnwick COMMAND: FILE: no such file", status 1.
TEST(Cli, AMissingFileIsToldTheSameWayEverywhere) {
    ScratchDir dir;
    const std::string mdb = (dir / "missing.mdb").string(), glb = (dir / "missing.glb").string();
    const std::string out1 = (dir / "o.glb").string(), out2 = (dir / "o.mdb").string();
    struct Case {
        // Used for the command line, for picking out the failure lines and for the expected
        // message, so a two-word command such as "scene info" is written as the user types it.
        const char* command;
        // Holds whatever else the command requires, so that the run gets past the usage checks and
        // fails on the file, with 1 and not 2.
        std::string args;
        std::string file;
    } cases[] = {
        {"import", mdb + " -o " + out1, mdb},
        {"export", glb + " -o " + out2, glb},
        {"dump", mdb, mdb},
        {"rewrite", mdb + " " + out2, mdb},
        {"check", glb, glb},
        {"scene info", glb, glb},
        {"scene convert", glb + " " + out1, glb},
        {"tag", glb + " --select a --set glow=1", glb},
        {"walk", glb + " --node a --faces 0 --surface Dirt", glb},
        {"convert", mdb + " -o " + (dir / "out").string(), mdb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string out, err;
        EXPECT_EQ(Tw(dir, std::string(c.command) + " " + c.args, &out, &err), 1);
        // convert alone has other words, which name a folder as well.
        const std::string words = std::string(c.command) == "convert" ? "no such file or folder" : "no such file";
        // Comparing the whole vector demands exactly one failure line; a repeated or additional
        // one fails as much as a wrong one.
        EXPECT_EQ(FailureLines(err, c.command),
                  std::vector<std::string>{"tarnwick " + std::string(c.command) + ": " + c.file + ": " + words})
            << err;
    }
    // out1 is shared by import and scene convert, out2 by export and rewrite, so these two checks
    // cover four commands.
    EXPECT_FALSE(std::filesystem::exists(out1));
    EXPECT_FALSE(std::filesystem::exists(out2));
}
