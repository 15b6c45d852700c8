/*
 * Builds and prints the failure lines of the commands and finds out why an input file cannot be
 * read. ReportFailure prints what FailureText composes; InputFileProblem and WithoutFileName yield
 * texts fit for its `what` part, one from the system's answer, the other by trimming a message
 * that names the file itself.
 */
#include "session/Failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick::app {

std::string FailureText(std::string_view command, std::string_view file, std::string_view what) {
    std::string text = "tarnwick ";
    text += command;
    text += ": ";
    if (!file.empty()) {
        text += file;
        text += ": ";
    }
    // Trailing line ends of the message go; inner ones indent what follows.
    while (!what.empty() && (what.back() == '\n' || what.back() == '\r'))
        what.remove_suffix(1);
    // Only a line end still inside the text adds the indent: "bad\nat 12\n" becomes "bad", then "
    // at 12", with no empty last line.
    for (char c : what) {
        text += c;
        if (c == '\n')
            text += "  ";
    }
    return text;
}

int ReportFailure(std::string_view command, std::string_view file, std::string_view what) {
    const std::string text = FailureText(command, file, what);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return 1;
}

std::optional<std::string> InputFileProblem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::string(kNoSuchFile);
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode))
        return std::string(kIsAFolder);
    // Opening tests the permission to read, which stat does not; O_NONBLOCK keeps a FIFO with no
    // writer from hanging the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

std::string WithoutFileName(std::string message, std::string_view file) {
    if (file.empty())
        return message;
    const auto lineEnd = message.find('\n');
    std::string first = message.substr(0, lineEnd);
    const std::string rest = lineEnd == std::string::npos ? std::string() : message.substr(lineEnd);
    const std::string tail = ": " + std::string(file);
    // The strict size test keeps a first line that is nothing but the tail from becoming empty.
    if (first.size() > tail.size() && first.compare(first.size() - tail.size(), tail.size(), tail) == 0)
        first.resize(first.size() - tail.size());
    else if (const std::string head = std::string(file) + ": "; first.rfind(head, 0) == 0)
        first.erase(0, head.size());
    return first + rest;
}

} // namespace tarnwick::app
