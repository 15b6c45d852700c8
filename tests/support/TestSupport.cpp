/*
 * Supports the tests with corpus lookup, temporary folders, whole-file reads and writes, and
 * running command lines. RunCommand sends a command's two output streams to files in its own
 * ScratchDir and reads them back through ReadText, so the text a test sees has passed through
 * disk. FailureLines and OneFailure then pick the failure messages out of the captured error text.
 * File helpers throw std::runtime_error when a file can't be opened or written, while corpus
 * lookup reports absence through an empty result.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwick::test {

// The first variable that names an existing folder wins, so a set but wrong TARNWICK_CORPUS falls
// through to the second one. The error_code overload keeps a bad path from throwing.
std::optional<fs::path> CorpusDir() {
    for (const char* var : {"TARNWICK_CORPUS", "TARNWICK_CORPUS_DEFAULT"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::error_code ec;
            if (fs::is_directory(v, ec))
                return fs::path(v);
        }
    }
    return std::nullopt;
}

std::vector<fs::path> CorpusFiles(const std::string& sub, const std::string& ext) {
    std::vector<fs::path> files;
    auto dir = CorpusDir();
    if (!dir)
        return files;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // With ec, a missing sub folder gives an end iterator, so the loop is skipped and the list
    // stays empty.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*dir / sub, ec))
        if (entry.is_regular_file() && lower(entry.path().extension().string()) == lower(ext))
            files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting keeps runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

fs::path SourceDir() { return TARNWICK_SOURCE_DIR; }
fs::path BinaryDir() { return TARNWICK_BINARY_DIR; }
fs::path FixturePath(const std::string& relative) { return SourceDir() / "tests" / "data" / relative; }

ScratchDir::ScratchDir() {
    std::string templ = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so templ must be writable and holds the real name
    // only afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    // Taking an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<unsigned char> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void WriteText(const fs::path& file, const std::string& text) {
    WriteAll(file, std::vector<unsigned char>(text.begin(), text.end()));
}

std::string ReadText(const fs::path& file) {
    auto bytes = ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

int RunCommand(const std::string& command, std::string* out, std::string* err) {
    ScratchDir scratch;
    // The redirections bind to the last command only: in "cd d && prog", just prog's output is
    // captured.
    std::string full = command + " >" + (scratch / "out").string() + " 2>" + (scratch / "err").string();
    int status = std::system(full.c_str());
    if (out)
        *out = ReadText(scratch / "out");
    if (err)
        *err = ReadText(scratch / "err");
    if (status == -1)
        return -1;
    // Exit status 3 returns 3; death by signal 9 returns 137, as shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellQuote(const fs::path& path) { return "'" + path.string() + "'"; }

std::string TarnwickCommand(const fs::path& plugcfg) {
    return "TARNWICK_PLUGCFG=" + ShellQuote(plugcfg) + " " + ShellQuote(BinaryDir() / "bin" / "tarnwick");
}

} // namespace tarnwick::test

namespace tarnwick::test {

std::vector<std::string> FailureLines(const std::string& err, const std::string& command) {
    std::vector<std::string> lines;
    const std::string prefix = "tarnwick " + command + ": ";
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // A last line without a newline still counts; start then passes the end and the loop
        // stops.
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0 && line.find(": warning: ") == std::string::npos &&
            line.find(": note: ") == std::string::npos && line.rfind(prefix + "warning: ", 0) != 0 &&
            line.rfind(prefix + "note: ", 0) != 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool OneFailure(const std::string& err, const std::string& command, const std::string& line) {
    const auto lines = FailureLines(err, command);
    return lines.size() == 1 && lines[0].rfind(line, 0) == 0;
}

} // namespace tarnwick::test
