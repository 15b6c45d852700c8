// Shared by the commands that run a plug-in (import, export): file kinds by
// extension, options set by script name from the command line, and the
// host set up around the plug-in.
#pragma once

#include "session/PluginLoader.h"
#include "common/Config.h"
#include "session/TerminalUI.h"
#include "host/Scene.h"
#include "platform/Profile.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ClassDesc2;

namespace tarnwick::app {

// An on/off value as the command line takes it everywhere (without regard
// to case): 1/0, yes/no, true/false, on/off; nullopt for anything else.
std::optional<bool> ParseOnOff(const std::string& text);
inline constexpr const char* kOnOffValues = "1/0, yes/no, true/false or on/off";

// Whether the path ends in one of the extensions (".gltf"), without regard
// to case.
bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions);

// Sets one option "name=value" in the plug-in's parameter block by its script
// name (without regard to case): numbers, whole numbers, true/false/on/off or
// text as the option's type wants. False with a message naming the `role`
// ("importer", "exporter") when the name or the value is not one.
bool SetPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, std::string* error);
// Whether SetPluginOption would take the assignment (the same messages),
// changing nothing.
bool CheckPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, std::string* error);

// A plug-in made by its descriptor, given back with DeleteThis.
struct PluginDeleter {
    template <class T>
    void operator()(T* plugin) const {
        plugin->DeleteThis();
    }
};
template <class T>
using PluginPtr = std::unique_ptr<T, PluginDeleter>;

// What a command running one of the library's plug-ins sets up: the default
// per-user configuration (first, so that the library finds it), an empty
// active scene, and the terminal as the host's UI; then the library, loaded
// into the host.
struct DefaultUserConfig {
    DefaultUserConfig();
};

class PluginRun : private DefaultUserConfig {
public:
    // `answer` answers the plug-ins' yes/no questions (Ask: at the terminal,
    // or their default when it is none).
    // `command` ("import") names the command in the failure lines of the
    // plug-ins' error boxes (see TerminalOptions::command).
    explicit PluginRun(bool showDialogs, Answer answer = Answer::Ask, std::string command = {});

    // Loads the plug-in library. False with a message in *error.
    bool Load(std::string* error);

    // Sets the options of the loaded library's plug-in of that class by
    // the `sets` ("name=value"); `role` ("importer", "exporter") names it in
    // messages. The values hold for this run only, unless `save`: then they
    // are kept in the configuration file too (when there is one). Without
    // dialogs and `save`, nothing the run's plug-ins set afterwards (an
    // options dialog accepted unseen) is kept either. False
    // with a message in *error.
    bool ApplyOptions(SClass_ID superClass, Class_ID classId, const char* role, const std::vector<std::string>& sets,
                      bool save, std::string* error);

    // The loaded library's plug-in of that class, with the `sets` applied
    // as ApplyOptions does. Null with a message in *error.
    template <class Plugin>
    PluginPtr<Plugin> Create(SClass_ID superClass, Class_ID classId, const char* role,
                             const std::vector<std::string>& sets, std::string* error, bool save = false) {
        ClassDesc2* desc = library_ ? library_->FindClass(superClass, classId) : nullptr;
        PluginPtr<Plugin> plugin(desc ? static_cast<Plugin*>(desc->Create(FALSE)) : nullptr);
        if (!plugin) {
            *error = std::string("the plug-in library has no MDB ") + role;
            return nullptr;
        }
        if (!ApplyOptions(superClass, classId, role, sets, save, error))
            return nullptr;
        return plugin;
    }

    // Writes what the run's plug-ins stored in the configuration (the
    // options a dialog accepted); false with a message in *error when the
    // file could not take it (it is left as it was).
    bool StoreConfiguration(std::string* error);

    // The loaded library (null before Load).
    const PluginLibrary* Library() const { return library_.get(); }

    Scene scene;
    TerminalHostUI ui;

private:
    // The configuration is read once for the whole run (the program's and
    // the plug-ins' lookups alike), not again for every option and file.
    platform::ProfileRun readOnce_;
    ScopedActiveScene active_;
    ScopedHostUI scopedUI_;
    std::unique_ptr<PluginLibrary> library_;
    // The run's configuration writes (the --set options and the plug-in's
    // own) go to the file once, when the run ends; before the library.
    std::unique_ptr<common::ConfigWriteBatch> writes_;
    // Without dialogs and --save, the whole run's option writes (the --set
    // values, an unseen dialog's) stay in the run; ends before the batch.
    std::unique_ptr<common::RunOnlyWrites> runOnly_;
    bool showDialogs_ = false;
};

} // namespace tarnwick::app
