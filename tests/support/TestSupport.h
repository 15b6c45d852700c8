// Helpers shared by every test executable: where the game-file corpus is,
// where the bundled fixtures are, scratch folders, whole-file reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// The corpus folder (holding mdb/, gr2/, skinned/), from the TARNWICK_CORPUS
// environment variable or the TARNWICK_CORPUS_DIR build setting; nullopt when
// neither names an existing folder.
std::optional<std::filesystem::path> CorpusDir();

// Files under CorpusDir()/sub whose extension matches ext without regard to
// case (ext with its dot, ".mdb"), sorted by name. Empty when there is no corpus.
std::vector<std::filesystem::path> CorpusFiles(const std::string& sub, const std::string& ext);

// The project's source tree (for fixtures under tests/data) and build tree
// (for the programs and modules built beside tarnwick: build/bin).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
std::filesystem::path FixturePath(const std::string& relative); // tests/data/relative

// A fresh folder that is removed with everything in it when the object dies.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<unsigned char> ReadAll(const std::filesystem::path& file);
void WriteAll(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);
void WriteText(const std::filesystem::path& file, const std::string& text);
std::string ReadText(const std::filesystem::path& file);

// Runs a command line through the shell; returns its exit status and fills
// out/err with what it printed.
int RunCommand(const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

// The lines of a command's standard error that tell a failure of
// `command` ("import", "scene info"): those beginning "tarnwick COMMAND: "
// that are no warning or note. The kind and place beneath a failure are
// indented, so not among them.
std::vector<std::string> FailureLines(const std::string& err, const std::string& command);
// Whether `err` tells exactly one failure of `command` and its line starts
// with `line`.
bool OneFailure(const std::string& err, const std::string& command, const std::string& line);

// A path in single quotes, for a shell command line.
std::string ShellQuote(const std::filesystem::path& path);
// The command line that starts the built tarnwick with `plugcfg` as its
// plug-in configuration folder (TARNWICK_PLUGCFG), so that no user's file
// takes part; arguments follow after a space.
std::string TarnwickCommand(const std::filesystem::path& plugcfg);

} // namespace tarnwick::test

// Skips the current test, saying why, when the corpus is absent.
#define TARNWICK_REQUIRE_CORPUS()                                                                                      \
    do {                                                                                                               \
        if (!::tarnwick::test::CorpusDir())                                                                            \
            GTEST_SKIP() << "game-file corpus not found: set TARNWICK_CORPUS to its folder";                           \
    } while (0)
