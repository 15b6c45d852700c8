// The parameter blocks of the four plug-ins: static descriptions with every
// option's id, script name, type, default, range, dialog control and label,
// and the accessors behind them.
//
//   ExportParamBlockDesc()   exporter, class parameters, accessor ExpPBAccessor
//   ImportParamBlockDesc()   importer, class parameters, accessor INIPBAccessor
//   UtilityParamBlockDesc()  utility panel, class parameters, UtilPBAccessor
//   WalkMeshParamBlockDesc() walk-mesh modifier, per object, WalkMeshPBAccessor
//
// The exporter's and importer's accessors make the configuration file the
// options' persistent store: every read of a value (dialog, script, run)
// replaces it with the file's key when present, every store writes the key.
// Both find the file once, when they are made at library load, and do
// nothing for the rest of the process when it did not exist then.
//
// Reading an option from plug-in code:
//   IParamBlock2* pb = ExportParamBlockDesc().ClassParams();
//   float limit = pb->GetFloat(ExportParam::walkmeshLimit);
#pragma once

#include "host/ParamBlock2.h"

#include "common/Config.h"

#include <array>
#include <string>

// Parameter ids, named by their script names.
namespace ExportParam {
enum : ParamID {
    shortDescription = 0,
    flipUV = 1,
    trimWalkmesh = 2,
    walkmeshLimit = 3,
    col2Match = 4,
    col3Match = 5,
    walkMatch = 6,
    hookMatch = 7,
    hairMatch = 8,
    helmMatch = 9,
    scaleFactor = 10,
    tangentSpace = 11,
    enableSimpleExport = 12,
    defaultMaterialFlag = 13,
    colsMatch = 14,
    exportHidden = 15,
    Count = 16,
};
} // namespace ExportParam

namespace ImportParam {
enum : ParamID {
    shortDescription = 0,
    flipUV = 1,
    autoSmooth = 2,
    autoSmoothAngle = 3,
    renderTextures = 4,
    trimWalkmesh = 5,
    walkmeshLimit = 6,
    enableCollision = 7,
    enableWalkmesh = 8,
    enableHooks = 9,
    enableHairOrHelm = 10,
    enableBones = 11,
    boneMatch = 12,
    walkmeshOpacity = 13,
    faceBoneMatch = 14,
    enableScale = 15,
    scaleFactor = 16,
    enableAnimation = 17,
    normalBump = 18,
    enableWeld = 19,
    weldLimit = 20,
    Count = 21,
};
} // namespace ImportParam

namespace UtilityParam {
enum : ParamID {
    type = 0,
    trans = 1,
    head = 2,
    glow = 3,
    envMap = 4,
    noCast = 5,
    projTex = 6,
    skeleton = 7,
    hair = 8,
    helm = 9,
    Count = 10,
};
} // namespace UtilityParam

namespace WalkMeshParam {
enum : ParamID { paintType = 0, Count = 1 };
}

// How an option is kept in the configuration file.
enum class ConfigForm { Int, Float, Text, Word };

struct ConfigKey {
    ParamID id;
    const char* section;
    const char* key;
    ConfigForm form;
};

// The configuration keys of the exporter's and the importer's options, one
// row per parameter id in id order.
const std::array<ConfigKey, ExportParam::Count>& ExportConfigKeys();
const std::array<ConfigKey, ImportParam::Count>& ImportConfigKeys();

// An accessor that reads options through the configuration file and writes
// them to it, by a table of keys.
class ConfigPBAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;

    // The configuration file in use; Config().Bind(path) makes the accessor
    // use another file as if the library had been loaded with it.
    tarnwick::common::ConfigFile& Config() { return config_; }
    const tarnwick::common::ConfigFile& Config() const { return config_; }

protected:
    ConfigPBAccessor(const ConfigKey* keys, int count);

private:
    const ConfigKey* Row(ParamID id) const;
    const ConfigKey* keys_;
    int count_;
    tarnwick::common::ConfigFile config_;
    static constexpr std::size_t kMaxTextParams = 32; // parameter ids with a text answer
};

class ExpPBAccessor : public ConfigPBAccessor {
public:
    ExpPBAccessor();
};

class INIPBAccessor : public ConfigPBAccessor {
public:
    INIPBAccessor();
};

// The utility panel's side of UtilPBAccessor: the panel registers itself
// while it is open and is told of every stored value.
class IUtilityParamTarget {
public:
    virtual ~IUtilityParamTarget() = default;
    virtual void ParamChanged(ParamID id, const PB2Value& v) = 0;
};

class UtilPBAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    void Register(IUtilityParamTarget* panel) { panel_ = panel; }
    void Unregister(IUtilityParamTarget* panel) {
        if (panel_ == panel)
            panel_ = nullptr;
    }

private:
    IUtilityParamTarget* panel_ = nullptr;
};

// The walk-mesh modifier's side of WalkMeshPBAccessor: the modifier keeps its
// own copy of paintType, which the accessor answers from and stores into.
class IWalkMeshPaintType {
public:
    virtual ~IWalkMeshPaintType() = default;
    virtual int GetCurrentPaintType() const = 0;
    virtual void SetCurrentPaintType(int paintType) = 0;
};

class WalkMeshPBAccessor : public PBAccessor {
public:
    // Finds the configuration file (the host's folder first), which it
    // neither reads nor writes.
    WalkMeshPBAccessor();
    const std::filesystem::path& ConfigPath() const { return configPath_; }
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;

private:
    std::filesystem::path configPath_;
};

// The static accessors and descriptions (made on first use, at the latest
// when the library is attached).
ExpPBAccessor& TheExpPBAccessor();
INIPBAccessor& TheINIPBAccessor();
UtilPBAccessor& TheUtilPBAccessor();
WalkMeshPBAccessor& TheWalkMeshPBAccessor();

ParamBlockDesc2& ExportParamBlockDesc();
ParamBlockDesc2& ImportParamBlockDesc();
ParamBlockDesc2& UtilityParamBlockDesc();
ParamBlockDesc2& WalkMeshParamBlockDesc();

// The utility panel's rollups by number (0 to 4) as dialog template ids, and
// the rollup each utility parameter's controls live in.
inline constexpr int kUtilityRollupDialogs[5] = {12000, 12003, 12004, 12001, 12002};
int UtilityParamRollup(ParamID id);
