// How the program tells a failure: one line on standard error,
//
//   tarnwick COMMAND: FILE: what happened
//
// (FILE left out when the failure is about no file), with the kind and
// place of a damage on indented lines beneath when the reader gave them.
// The same failure is told in the same words by every command: the texts
// below are the only ones used for an input that is missing or unreadable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app {

inline constexpr const char* kNoSuchFile = "no such file";
inline constexpr const char* kNoSuchFileOrFolder = "no such file or folder";
inline constexpr const char* kIsAFolder = "is a folder, not a file";

// "tarnwick COMMAND: FILE: WHAT"; the lines of WHAT after its first are
// indented by two spaces beneath it. Ends without a newline.
std::string FailureText(std::string_view command, std::string_view file, std::string_view what);

// Prints FailureText and a newline on standard error; returns 1, the exit
// status of a failed command.
int ReportFailure(std::string_view command, std::string_view file, std::string_view what);

// What keeps an input file from being read, in the words above ("no such
// file", "is a folder, not a file", "cannot be read: Permission denied");
// nullopt when it can be opened.
std::optional<std::string> InputFileProblem(const std::string& path);

// A plug-in's or a reader's message about `file`, made to follow
// "FILE: ": a path the first line names at its end or start ("Unable to
// open file: PATH", "PATH: no terrain ...") is taken out, as the line
// names it already. Other lines stay as they are.
std::string WithoutFileName(std::string message, std::string_view file);

} // namespace tarnwick::app
