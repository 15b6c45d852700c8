/*
 * Turns the command line's name=value texts into plug-in parameters and keeps the host set up
 * while a plug-in runs. SetPluginOption and CheckPluginOption share ApplyPluginOption, which finds
 * the parameter, parses the value by its type and checks its range before storing anything.
 * PluginRun must Load first; ApplyOptions then finds the class in the library and sets the values,
 * and StoreConfiguration closes the batch of configuration writes. Whether a value reaches the
 * file depends on that batch and on the run-only guard, which ApplyOptions manages together.
 */
#include "session/PluginOptions.h"

#include "session/UserConfig.h"

#include "host/Host.h"
#include "format/NoCase.h"

#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace tarnwick::app {

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
    // Only the part from the last dot counts: "a.tar.gz" gives ".gz", so the extensions must be
    // passed with their dot.
    const std::string ext = std::filesystem::path(path).extension().string();
    for (const char* e : extensions)
        if (EqualNoCase(ext, e))
            return true;
    return false;
}

std::optional<bool> ParseOnOff(const std::string& text) {
    for (const char* yes : {"1", "yes", "true", "on"})
        if (EqualNoCase(text, yes))
            return true;
    for (const char* no : {"0", "no", "false", "off"})
        if (EqualNoCase(text, no))
            return false;
    return std::nullopt;
}

namespace {

// Options that pick one entry of a list their dialog shows: the command
// line takes only the list's indices.
struct Choice {
    const char* name;
    // Both ends are allowed values; these limits replace the parameter's own range in
    // ApplyPluginOption.
    int first, last;
};
constexpr Choice kChoices[] = {
    {"tangentSpace", 0, 3}, // the three tangent-space algorithms, or the scene's own frames
};

} // namespace

namespace {
bool ApplyPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, bool apply,
                       std::string* error);
} // namespace

bool SetPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, std::string* error) {
    return ApplyPluginOption(desc, role, assignment, true, error);
}

bool CheckPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, std::string* error) {
    return ApplyPluginOption(desc, role, assignment, false, error);
}

namespace {
bool ApplyPluginOption(ClassDesc2* desc, const char* role, const std::string& assignment, bool apply,
                       std::string* error) {
    // The first '=' splits: "note=a=b" sets note to "a=b". An empty value passes here; text
    // options take it, the other types refuse it below.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "--set wants name=value, not \"" + assignment + "\"";
        return false;
    }
    const std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    // Options are looked for in the first parameter block alone; a descriptor without one, or
    // without its class parameters, counts as having no options.
    ParamBlockDesc2* blockDesc = desc->NumParamBlockDescs() > 0 ? desc->GetParamBlockDesc(0) : nullptr;
    IParamBlock2* block = blockDesc ? blockDesc->ClassParams() : nullptr;
    if (!block) {
        *error = std::string("the ") + role + " has no options";
        return false;
    }
    for (int i = 0; i < blockDesc->Count(); ++i) {
        const ParamDef& def = blockDesc->GetParamDef(i);
        if (!EqualNoCase(def.int_name, name.c_str()))
            continue;
        char* end = nullptr;
        // A value outside the option's range is refused, not clamped.
        double lo = def.range_lo, hi = def.range_hi;
        bool ranged = def.has_range;
        for (const Choice& c : kChoices)
            if (EqualNoCase(c.name, def.int_name)) {
                ranged = true;
                lo = c.first;
                hi = c.last;
            }
        // The limits themselves pass. NaN fails both comparisons, so it is refused when a range
        // applies.
        auto inRange = [&](double v) {
            if (!ranged || (v >= lo && v <= hi))
                return true;
            auto text = [](double x) {
                std::string t = std::to_string(x);
                // std::to_string writes six decimals: 0.500000 becomes 0.5, and 10.000000 is cut
                // to "10." and then to "10"; the point stops the cut from reaching the zeros of
                // the whole part.
                t.erase(t.find_last_not_of('0') + 1);
                if (!t.empty() && t.back() == '.')
                    t.pop_back();
                return t;
            };
            *error = "option " + def.int_name + " must be between " + text(lo) + " and " + text(hi) + ", not " + value;
            return false;
        };
        switch (def.type) {
        case TYPE_STRING:
            if (apply)
                block->SetValue(def.id, 0, value.c_str());
            return true;
        case TYPE_FLOAT: {
            // strtof stops at the first character it cannot use, so "1.5x" leaves end on the x and
            // is refused. Empty text needs its own test because end is then on the terminator.
            const float f = std::strtof(value.c_str(), &end);
            if (value.empty() || *end) {
                *error = "option " + def.int_name + " wants a number, not \"" + value + "\"";
                return false;
            }
            if (!inRange(f))
                return false;
            if (apply)
                block->SetValue(def.id, 0, f);
            return true;
        }
        case TYPE_BOOL: {
            const auto on = ParseOnOff(value);
            if (!on) {
                *error = "option " + def.int_name + " is on or off (" + kOnOffValues + "), not \"" + value + "\"";
                return false;
            }
            if (apply)
                block->SetValue(def.id, 0, *on ? 1 : 0);
            return true;
        }
        // Types without a case of their own are read as whole numbers, in base 10: "010" is 10 and
        // "0x10" is refused at the x.
        default: {
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end) {
                *error = "option " + def.int_name + " wants a whole number, not \"" + value + "\"";
                return false;
            }
            if (!inRange(double(n)))
                return false;
            if (apply)
                block->SetValue(def.id, 0, static_cast<int>(n));
            return true;
        }
        }
    }
    std::string known;
    for (int i = 0; i < blockDesc->Count(); ++i)
        known += (i ? ", " : "") + blockDesc->GetParamDef(i).int_name;
    *error = std::string("the ") + role + " has no option \"" + name + "\" (options: " + known + ")";
    return false;
}
} // namespace

namespace {
TerminalOptions WithDialogs(bool showDialogs, Answer answer, std::string command) {
    TerminalOptions options;
    options.showDialogs = showDialogs;
    options.answer = answer;
    options.command = std::move(command);
    return options;
}
} // namespace

// A base of PluginRun, so that the configuration exists before anything
// else is made.
DefaultUserConfig::DefaultUserConfig() { EnsureDefaultUserConfig(); }

// Members are made in the order the class declares them, so scene and ui exist before active_ and
// scopedUI_ take hold of them, and are destroyed after them.
PluginRun::PluginRun(bool showDialogs, Answer answer, std::string command)
    : ui(WithDialogs(showDialogs, answer, std::move(command))), active_(scene), scopedUI_(&ui),
      showDialogs_(showDialogs) {}

bool PluginRun::Load(std::string* error) {
    library_ = LoadPluginsIntoHost({}, error);
    // The program and the module share one configuration layer, so the
    // batch opened here is the one the plug-ins write into.
    if (library_)
        writes_ = std::make_unique<common::ConfigWriteBatch>();
    return library_ != nullptr;
}

bool PluginRun::ApplyOptions(SClass_ID superClass, Class_ID classId, const char* role,
                             const std::vector<std::string>& sets, bool save, std::string* error) {
    ClassDesc2* desc = library_ ? library_->FindClass(superClass, classId) : nullptr;
    if (!desc) {
        *error = std::string("the plug-in library has no MDB ") + role;
        return false;
    }
    // Without --save the values reach this process only: the options'
    // accessors would otherwise keep each one in the configuration file.
    // A dialog accepted unseen chooses nothing either: what it stores
    // stays in this run too.
    std::unique_ptr<common::RunOnlyWrites> runOnly;
    // The guard must exist before the first value is set, as setting one may already write to the
    // configuration.
    if (!save && (!sets.empty() || !showDialogs_))
        runOnly = std::make_unique<common::RunOnlyWrites>();
    for (const auto& assignment : sets)
        if (!SetPluginOption(desc, role, assignment, error))
            return false;
    // With --save the values are written now, before the run: a file that
    // cannot take them (read-only, not a regular file, a full disk) fails
    // the command instead of passing for stored.
    if (save && !sets.empty() && writes_) {
        // Closing writes the batch and tells whether the file took it; a new one is opened at once
        // so that what the plug-in stores later is still collected.
        const bool stored = writes_->Close();
        writes_ = std::make_unique<common::ConfigWriteBatch>();
        const auto file = ConfigFileInUse();
        if (!stored || !file) {
            *error = "the --set values were not saved: " +
                     (file ? file->string() + " cannot be written (it is left as it was)"
                           : "there is no configuration file (Tarnwick.ini in " + UserPlugCfgDir().string() +
                                 " is missing or not a regular file)");
            return false;
        }
    }
    // Without dialogs the first guard moves to the run and outlives this call; with dialogs the
    // local one ends on return, so choices the user makes later can be stored.
    if (runOnly && !showDialogs_ && !runOnly_)
        runOnly_ = std::move(runOnly);
    return true;
}

bool PluginRun::StoreConfiguration(std::string* error) {
    // With no batch open, as before Load, there is nothing to store, and that counts as success.
    if (!writes_ || writes_->Close())
        return true;
    const auto file = ConfigFileInUse();
    *error = "the options chosen were not saved: " + (file ? file->string() : std::string("the configuration file")) +
             " cannot be written (it is left as it was)";
    return false;
}

} // namespace tarnwick::app
