// The configuration file "Tarnwick.ini": where it is found, and the typed
// reads and writes the exporter's and importer's parameter accessors make
// through it.
//
// Where the file is looked for (FindConfigFile):
//   1. the folder of the host's program, then "plugcfg", then "Tarnwick.ini";
//   2. when that file does not exist and the host is available: the host's
//      plug-in configuration folder (Interface::GetDir(APP_PLUGCFG_DIR))
//      joined with "Tarnwick.ini".
// The library never creates the file. A ConfigFile remembers whether its
// file existed when it was bound (at library load); when it did not, every
// read returns its default and every write does nothing, for the rest of the
// process.
//
// Value forms: integers are decimal text read by the private-profile rule
// (leading number, else 0); floats are written as printf "%g" and read by
// stream extraction; texts are at most 1023 characters; a word is the first
// blank-delimited word of a text.
#pragma once

#include "common/Limits.h"
#include "platform/Profile.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class Interface;

namespace tarnwick::common {

inline constexpr const char* kConfigFileName = "Tarnwick.ini";

// The program's folder + "plugcfg/Tarnwick.ini".
std::filesystem::path ProgramConfigFile();

// The file in use: ProgramConfigFile() when it exists, else
// `hostPlugCfgDir`/Tarnwick.ini when a folder is given, else the program's
// (missing) file. The result may not exist.
std::filesystem::path FindConfigFile(const std::optional<std::filesystem::path>& hostPlugCfgDir);

// The same, asking the host for its plug-in configuration folder when `ip`
// is not null.
std::filesystem::path FindConfigFile(Interface* ip);

// The walk-mesh modifier's order: the host's folder first when `ip` is not
// null, else the program's.
std::filesystem::path FindConfigFileHostFirst(Interface* ip);

// "%g" text of a float, as the file stores it.
std::string FormatConfigFloat(float value);

// Collects the configuration writes of one run (an export, an import) on
// the thread that opens it and makes them, when that thread's last batch
// ends, as one locked read-change-write of each file: a run replaces the
// file once, not once per option, and concurrent runs lose none of each
// other's changes. Batches belong to their thread: one thread's close or
// discard never writes or drops another's changes, and a write on a thread
// with no batch open goes to the file at once. While a batch is open, reads
// through any ConfigFile, on any thread, see the changes still to be
// written, in the order they were made. Batches nest; only a thread's
// outermost one writes. A batch is closed by the thread that opened it.
class ConfigWriteBatch {
public:
    ConfigWriteBatch();
    ~ConfigWriteBatch();
    ConfigWriteBatch(const ConfigWriteBatch&) = delete;
    ConfigWriteBatch& operator=(const ConfigWriteBatch&) = delete;
    // Ends the batch now; false when a file could not be written (its old
    // content stays). Only the outermost batch writes.
    bool Close();
    // Ends the batch dropping the writes made since it opened (a cancelled
    // dialog stores nothing).
    void Discard();

private:
    bool open_ = true;
    std::thread::id thread_; // the thread whose writes it holds
    // How many of this thread's writes to each file were pending when the
    // batch opened (those of the batches around it).
    std::map<std::filesystem::path, std::size_t> opened_;
};

// Option values for this process only, as a command line's options are:
// while a RunOnlyWrites lives, every write through a ConfigFile is kept in
// the process instead of the file, and reads of that file see it from then
// on, before the file and the pending batch. A later write of the same key
// made outside such a scope (an option changed in a dialog) goes to the file
// as usual and replaces the run-only value. Scopes nest. A scope holds for
// the whole process, every thread (a command opens it before its workers
// start).
class RunOnlyWrites {
public:
    RunOnlyWrites();
    ~RunOnlyWrites();
    RunOnlyWrites(const RunOnlyWrites&) = delete;
    RunOnlyWrites& operator=(const RunOnlyWrites&) = delete;
};

class ConfigFile {
public:
    ConfigFile() = default;
    explicit ConfigFile(std::filesystem::path file) { Bind(std::move(file)); }

    // Uses `file` from now on, and decides once whether it exists.
    void Bind(std::filesystem::path file);

    const std::filesystem::path& Path() const { return path_; }
    // Whether the file existed when it was bound: reads and writes happen
    // only then.
    bool Exists() const { return exists_; }

    int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
    float ReadFloat(std::string_view section, std::string_view key, float defaultValue) const;
    // The value, or the default when the key is missing or empty.
    std::string ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The first blank-delimited word of the value, or the default when the
    // value is missing or empty.
    std::string ReadWord(std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // False when nothing was written (no file at bind time, or the write
    // failed, leaving the old file as it was). Inside a ConfigWriteBatch the
    // write waits for the batch's end; false then means the change cannot
    // be written.
    bool WriteInt(std::string_view section, std::string_view key, int value) const;
    bool WriteFloat(std::string_view section, std::string_view key, float value) const;
    bool WriteText(std::string_view section, std::string_view key, std::string_view value) const;

private:
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    bool Write(std::string_view section, std::string_view key, std::string_view value) const;

    std::filesystem::path path_;
    bool exists_ = false;
};

} // namespace tarnwick::common
