// `tarnwick prop list|get|set`: the plug-ins' script property interfaces
// ("NWN2ExportProp", "NWN2ImportProp"), as a script would use them. Setting
// a property goes through the option's parameter block and its accessor, so
// it is kept in the configuration file when there is one.
#include "Command.h"

#include "session/Failure.h"
#include "session/PluginLoader.h"
#include "session/PluginOptions.h"
#include "session/UserConfig.h"
#include "host/FunctionPublish.h"
#include "common/ClassIDs.h"
#include "common/Config.h"
#include "format/NoCase.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>

namespace {

// Works on the plug-ins' published properties by type: each action loads the library, finds the
// interface by name and calls the property's getter or setter through its function id. Values
// cross between text and FPValue in ValueText and ParseValue, which know strings, booleans, floats
// and integers; other types print as "?" and cannot be set. The lookup helpers print their own
// errors, so the list, get and set actions simply return 1 when they get null. Setting goes in a
// fixed order: parse, check the range, set, then read back.
const char* TypeName(int type) {
    switch (type & ~TYPE_BV) {
    case TYPE_STRING:
    case TYPE_TSTR:
        return "string";
    case TYPE_BOOL:
        return "bool";
    case TYPE_FLOAT:
        return "float";
    case TYPE_INT:
        return "int";
    default:
        return "other";
    }
}

std::string ValueText(const FPValue& v) {
    char text[64];
    switch (v.BaseType()) {
    case TYPE_STRING:
    case TYPE_TSTR:
        return v.s;
    case TYPE_BOOL:
        return v.i ? "true" : "false";
    case TYPE_FLOAT:
        // %g keeps six significant digits, so the text can be shorter than the stored value:
        // 1234567 prints as 1.23457e+06.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v.f));
        return text;
    case TYPE_INT:
        return std::to_string(v.i);
    default:
        return "?";
    }
}

// The command-line text as a value of the property's type; false when it is
// not one.
bool ParseValue(int type, const std::string& text, FPValue& out) {
    switch (type & ~TYPE_BV) {
    case TYPE_STRING:
    case TYPE_TSTR:
        out = FPValue::String(text);
        return true;
    case TYPE_BOOL: {
        const auto on = tarnwick::app::ParseOnOff(text);
        if (on)
            out = FPValue::Bool(*on);
        return on.has_value();
    }
    case TYPE_INT: {
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            return false;
        out = FPValue::Int(value);
        return true;
    }
    case TYPE_FLOAT: {
        if (text.empty())
            return false;
        char* end = nullptr;
        float value = std::strtof(text.c_str(), &end);
        if (end != text.c_str() + text.size() || !std::isfinite(value))
            return false;
        out = FPValue::Float(value);
        return true;
    }
    default:
        return false;
    }
}

struct PropArgs {
    std::string library;
    std::string iface;
    std::string name;
    std::string value;
};

// Loads the library and finds the interface; null after saying why.
FPInterfaceDesc* FindInterface(const PropArgs& args, std::unique_ptr<tarnwick::app::PluginLibrary>& lib) {
    std::string error;
    // The configuration an import or export would write first, so that the
    // values shown are the ones they use (scale factors at 100, not 1).
    tarnwick::app::EnsureDefaultUserConfig();
    lib = tarnwick::app::LoadPluginsIntoHost(args.library, &error);
    if (!lib) {
        tarnwick::app::ReportFailure("prop", "", error);
        return nullptr;
    }
    FPInterface* fp = GetCOREInterfaceByName(args.iface.c_str());
    FPInterfaceDesc* desc = fp ? fp->GetDesc() : nullptr;
    if (!desc) {
        std::fprintf(stderr,
                     "tarnwick prop: no interface named \"%s\" (the plug-ins publish NWN2ExportProp and "
                     "NWN2ImportProp)\n",
                     args.iface.c_str());
        return nullptr;
    }
    return desc;
}

const FPPropDef* FindProperty(FPInterfaceDesc* desc, const std::string& name) {
    const FPPropDef* prop = desc->FindProp(name.c_str());
    if (!prop)
        std::fprintf(stderr, "tarnwick prop: %s has no property \"%s\" (see tarnwick prop list %s)\n",
                     desc->internal_name.c_str(), name.c_str(), desc->internal_name.c_str());
    return prop;
}

int RunList(const PropArgs& args) {
    std::unique_ptr<tarnwick::app::PluginLibrary> lib;
    FPInterfaceDesc* desc = FindInterface(args, lib);
    if (!desc)
        return 1;
    for (const FPPropDef& prop : desc->props) {
        FPValue v;
        // The first property that cannot be read ends the list with status 1; the lines printed
        // before it stand.
        if (desc->Invoke(prop.getter_id, v) != FPS_OK) {
            std::fprintf(stderr, "tarnwick prop: cannot read %s\n", prop.name.c_str());
            return 1;
        }
        std::printf("%s %s %s\n", prop.name.c_str(), TypeName(prop.prop_type), ValueText(v).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunGet(const PropArgs& args) {
    std::unique_ptr<tarnwick::app::PluginLibrary> lib;
    FPInterfaceDesc* desc = FindInterface(args, lib);
    if (!desc)
        return 1;
    const FPPropDef* prop = FindProperty(desc, args.name);
    if (!prop)
        return 1;
    FPValue v;
    if (desc->Invoke(prop->getter_id, v) != FPS_OK) {
        std::fprintf(stderr, "tarnwick prop: cannot read %s\n", prop->name.c_str());
        return 1;
    }
    // Only the bare value, without name or type, so that a script can take the output as it is.
    std::printf("%s\n", ValueText(v).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunSet(const PropArgs& args) {
    std::unique_ptr<tarnwick::app::PluginLibrary> lib;
    FPInterfaceDesc* desc = FindInterface(args, lib);
    if (!desc)
        return 1;
    const FPPropDef* prop = FindProperty(desc, args.name);
    if (!prop)
        return 1;
    FPValue value;
    if (!ParseValue(prop->prop_type, args.value, value)) {
        std::fprintf(stderr, "tarnwick prop: \"%s\" is not a %s value for %s\n", args.value.c_str(),
                     TypeName(prop->prop_type), prop->name.c_str());
        return 1;
    }
    // A number outside the option's range is refused, not clamped (the
    // parameter block would clamp it without a word).
    const bool exporter = tarnwick::EqualNoCase(desc->internal_name.c_str(), "NWN2ExportProp");
    const int base = prop->prop_type & ~TYPE_BV;
    if (base == TYPE_INT || base == TYPE_FLOAT) {
        ClassDesc2* cd = lib->FindClass(exporter ? SCENE_EXPORT_CLASS_ID : SCENE_IMPORT_CLASS_ID,
                                        exporter ? NWN2EXPORT_CLASS_ID : NWN2IMPORT_CLASS_ID);
        std::string why;
        if (cd && !tarnwick::app::CheckPluginOption(cd, exporter ? "exporter" : "importer",
                                                    prop->name + "=" + args.value, &why)) {
            std::fprintf(stderr, "tarnwick prop: %s refuses \"%s\": %s\n", prop->name.c_str(), args.value.c_str(),
                         why.c_str());
            return 1;
        }
    }
    // The option's accessor keeps the value in the configuration file; the
    // write is collected here so that a file that cannot take it (a full
    // disk, a read-only file or folder, a file past the size a profile file
    // may have) is said, not passed over.
    tarnwick::common::ConfigWriteBatch writes;
    FPParams params{value};
    if (desc->Invoke(prop->setter_id, &params) != FPS_OK) {
        std::fprintf(stderr, "tarnwick prop: cannot set %s\n", prop->name.c_str());
        return 1;
    }
    // What the option reads back: a text option that keeps only its first
    // word (the name patterns) does not hold what was given.
    FPValue now;
    if (desc->Invoke(prop->getter_id, now) == FPS_OK && (base == TYPE_STRING || base == TYPE_TSTR) &&
        ValueText(now) != args.value) {
        std::fprintf(stderr, "tarnwick prop: %s does not hold \"%s\": it reads \"%s\"\n", prop->name.c_str(),
                     args.value.c_str(), ValueText(now).c_str());
        return 1;
    }
    if (!writes.Close()) {
        const auto file = tarnwick::app::ConfigFileInUse();
        std::fprintf(stderr, "tarnwick prop: %s was not stored: %s cannot be written (it is left as it was)\n",
                     prop->name.c_str(), file ? file->c_str() : "the configuration file");
        return 1;
    }
    if (!tarnwick::app::ConfigFileInUse())
        std::fprintf(stderr, "tarnwick prop: no configuration file (Tarnwick.ini in %s), so the value is not kept\n",
                     tarnwick::app::UserPlugCfgDir().c_str());
    return 0;
}

void SetupProp(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto* cmd =
        app.add_subcommand("prop", "Read and set the plug-ins' script properties (NWN2ExportProp, NWN2ImportProp)");
    // Exactly one of list, get and set must follow, and only the chosen one's callback runs. That
    // lets all three share a single PropArgs, in which list leaves name and value empty and get
    // leaves value empty.
    cmd->require_subcommand(1);
    auto args = std::make_shared<PropArgs>();
    cmd->add_option("--library", args->library, "Plug-in library to load (default: Tarnwick.dlu beside the program)");

    auto* list = cmd->add_subcommand("list", "Every property of an interface with its type and value");
    list->add_option("IFACE", args->iface, "Interface name")->required();
    list->callback([&result, args] { result.status = RunList(*args); });

    auto* get = cmd->add_subcommand("get", "One property's value");
    get->add_option("IFACE", args->iface, "Interface name")->required();
    get->add_option("NAME", args->name, "Property name")->required();
    get->callback([&result, args] { result.status = RunGet(*args); });

    // The value is taken as plain text here, since its type is known only after the library is
    // loaded and the property found.
    auto* set = cmd->add_subcommand("set", "Set a property (kept in the configuration file when there is one)");
    set->add_option("IFACE", args->iface, "Interface name")->required();
    set->add_option("NAME", args->name, "Property name")->required();
    set->add_option("VALUE", args->value, "New value (bool: true/false, 1/0, on/off, yes/no)")->required();
    set->callback([&result, args] { result.status = RunSet(*args); });
}

} // namespace

TARNWICK_COMMAND(prop, SetupProp)
