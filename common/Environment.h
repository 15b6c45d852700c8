// The [Environment] section of the configuration file: named values such as
// "GR2Zip" (the game's zip archives, separated by ";") and "Granny2Loc" (the
// Granny runtime to load), with registry references, references to other
// names and %NAME% environment variables expanded.
//
//   Root=[HKLM\Software\Some Game]=@"Location"   the text of a registry value
//   GR2Zip=${Root}\Data\a.zip;$(Root)\Data\b.zip  other names, by ${} or $()
//   Temp=%TEMP%\x                                 the process environment
//
// A name that refers to itself, directly or through other names, expands to
// nothing where the reference closes the cycle; references nested deeper
// than kMaxExpansionDepth names, and all after kMaxExpansionSteps
// references, expand to nothing, and a value never grows beyond
// kMaxEnvironmentValue characters, so no value can make it hang or exhaust
// the stack.
#pragma once

#include "common/Limits.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Names to values, names compared with case.
using EnvironmentTable = std::map<std::string, std::string>;

// Reads [Environment] of the configuration file, resolving, in name order,
// registry references, then variables, then %NAME% environment variables. A
// missing file or section gives an empty table. An import run reads it at
// its start and keeps it for the run (BaseImporter::environment), so runs
// side by side each have their own.
EnvironmentTable LoadEnvironment(const std::filesystem::path& configFile);

// The table's value of `name`, or an empty text.
std::string LookupEnvironment(const EnvironmentTable& table, std::string_view name);

// "[ROOT\Sub\Key]=@"Value"" to the text of that registry value (empty when
// the root is unknown, the key or value is missing or is longer than 259
// characters); any text not starting with "[" unchanged.
std::string ResolveRegistryReference(std::string_view text);

// Expands ${NAME}, $(NAME) and $$ in `text` from `table`.
std::string ExpandVariables(std::string_view text, const EnvironmentTable& table);

// The pieces of `text` between any of `delimiters` (runs of delimiters count
// as one, leading and trailing ones are ignored), each trimmed of blanks when
// `trim`, stopping at the first empty piece.
std::vector<std::string> SplitList(std::string_view text, std::string_view delimiters, bool trim);
