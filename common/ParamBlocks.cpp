/*
 * Connects the option descriptions of four plug-ins to accessors that answer reads and take
 * stores. For the exporter and importer, an id selects a row of a key table, and the value is read
 * from or written to the configuration file under that row's key. Stores in the utility panel's
 * block go to the registered panel, while the walk-mesh modifier's value is held by the owning
 * object. Accessors and descriptions are made on first use, and making a description makes its
 * accessor first. A key row's form must suit the type its parameter is declared with, because it
 * selects the member of PB2Value used.
 */
#include "common/ParamBlocks.h"

#include "host/Interface.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

using tarnwick::common::FindConfigFile;

namespace {

// The text answers the accessors hand out: one copy of each text for the
// library's life, so a pointer handed out stays valid whatever thread reads
// an option next (the option texts are few and short).
const char* KeptText(std::string text) {
    // Guards the set, which every accessor and thread shares; the lock is held until the pointer
    // has been taken.
    static std::mutex mutex;
    static std::unordered_set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    // Inserting a text that is already there yields the existing element, so repeated reads of an
    // unchanged option add nothing. Growth of an unordered_set moves no elements, so earlier
    // c_str() pointers survive later insertions. Erasing an element would break them.
    return texts.insert(std::move(text)).first->c_str();
}

// The array size is fixed by Count, so a surplus row does not compile, but a forgotten one leaves
// a zeroed row with null names at the end. TrimWalkmesh and WalkmeshLimit sit in "MDBCommon" and
// appear in the importer's table too, so a value stored by one plug-in is read by the other.
// On/off options use the Int form.
constexpr std::array<ConfigKey, ExportParam::Count> kExportKeys = {{
    {ExportParam::shortDescription, "System", "ShortDescription", ConfigForm::Text},
    {ExportParam::flipUV, "MDBExport", "FlipUVTextures", ConfigForm::Int},
    {ExportParam::trimWalkmesh, "MDBCommon", "TrimWalkmesh", ConfigForm::Int},
    {ExportParam::walkmeshLimit, "MDBCommon", "WalkmeshLimit", ConfigForm::Float},
    {ExportParam::col2Match, "MDBExport", "Col2Match", ConfigForm::Word},
    {ExportParam::col3Match, "MDBExport", "Col3Match", ConfigForm::Word},
    {ExportParam::walkMatch, "MDBExport", "WalkMatch", ConfigForm::Word},
    {ExportParam::hookMatch, "MDBExport", "HookMatch", ConfigForm::Word},
    {ExportParam::hairMatch, "MDBExport", "HairMatch", ConfigForm::Word},
    {ExportParam::helmMatch, "MDBExport", "HelmMatch", ConfigForm::Word},
    {ExportParam::scaleFactor, "MDBExport", "ScaleFactor", ConfigForm::Float},
    {ExportParam::tangentSpace, "MDBExport", "TangentSpaceAlgorithm", ConfigForm::Int},
    {ExportParam::enableSimpleExport, "MDBExport", "EnableSimpleExport", ConfigForm::Int},
    {ExportParam::defaultMaterialFlag, "MDBExport", "DefaultMaterialUIFlag", ConfigForm::Text},
    {ExportParam::colsMatch, "MDBExport", "ColsMatch", ConfigForm::Word},
    {ExportParam::exportHidden, "MDBExport", "ExportHidden", ConfigForm::Int},
}};

// FlipUVTextures and ScaleFactor have the same key names as in the exporter's table but another
// section, so the two plug-ins keep separate values for them. The name patterns here use the Text
// form, whereas the exporter's use Word, so they are read by different calls in Get.
constexpr std::array<ConfigKey, ImportParam::Count> kImportKeys = {{
    {ImportParam::shortDescription, "System", "ShortDescription", ConfigForm::Text},
    {ImportParam::flipUV, "MDBImport", "FlipUVTextures", ConfigForm::Int},
    {ImportParam::autoSmooth, "MDBImport", "EnableAutoSmooth", ConfigForm::Int},
    {ImportParam::autoSmoothAngle, "MDBImport", "AutoSmoothAngle", ConfigForm::Float},
    {ImportParam::renderTextures, "MDBImport", "ShowTextures", ConfigForm::Int},
    {ImportParam::trimWalkmesh, "MDBCommon", "TrimWalkmesh", ConfigForm::Int},
    {ImportParam::walkmeshLimit, "MDBCommon", "WalkmeshLimit", ConfigForm::Float},
    {ImportParam::enableCollision, "MDBImport", "EnableCollision", ConfigForm::Int},
    {ImportParam::enableWalkmesh, "MDBImport", "EnableWalkmesh", ConfigForm::Int},
    {ImportParam::enableHooks, "MDBImport", "EnableHooks", ConfigForm::Int},
    {ImportParam::enableHairOrHelm, "MDBImport", "EnableHairOrHelm", ConfigForm::Int},
    {ImportParam::enableBones, "MDBImport", "EnableBones", ConfigForm::Int},
    {ImportParam::boneMatch, "MDBImport", "BoneMatch", ConfigForm::Text},
    {ImportParam::walkmeshOpacity, "MDBImport", "WalkmeshOpacity", ConfigForm::Float},
    {ImportParam::faceBoneMatch, "MDBImport", "FaceBoneMatch", ConfigForm::Text},
    {ImportParam::enableScale, "MDBImport", "EnableScale", ConfigForm::Int},
    {ImportParam::scaleFactor, "MDBImport", "ScaleFactor", ConfigForm::Float},
    {ImportParam::enableAnimation, "GR2Import", "EnableAnimation", ConfigForm::Int},
    {ImportParam::normalBump, "MDBImport", "NormalBump", ConfigForm::Int},
    {ImportParam::enableWeld, "MDBImport", "EnableWeld", ConfigForm::Int},
    {ImportParam::weldLimit, "MDBImport", "WeldLimit", ConfigForm::Float},
}};

} // namespace

const std::array<ConfigKey, ExportParam::Count>& ExportConfigKeys() { return kExportKeys; }
const std::array<ConfigKey, ImportParam::Count>& ImportConfigKeys() { return kImportKeys; }

// Keeps the pointer to the table, not a copy, so the table must outlive the accessor. The two
// tables above are constexpr with static storage, so they are ready however early an accessor is
// made.
ConfigPBAccessor::ConfigPBAccessor(const ConfigKey* keys, int count) : keys_(keys), count_(count) {
    config_.Bind(FindConfigFile(GetCOREInterface()));
}

// Searches by id instead of using the id as an index, so a lookup does not depend on row order.
// The first match wins. Null means the id has no key, and Get and Set then do nothing.
const ConfigKey* ConfigPBAccessor::Row(ParamID id) const {
    for (int i = 0; i < count_; ++i)
        if (keys_[i].id == id)
            return &keys_[i];
    return nullptr;
}

// On entry v holds the fallback, which is passed to the read call; an id without a row leaves it
// as it was. Owner, tab index and time play no part, so the answer is the same for all of them,
// and the validity interval is left alone.
void ConfigPBAccessor::Get(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue, Interval&) {
    const ConfigKey* row = Row(id);
    if (!row)
        return;
    switch (row->form) {
    case ConfigForm::Int:
        v.i = config_.ReadInt(row->section, row->key, v.i);
        break;
    case ConfigForm::Float:
        v.f = config_.ReadFloat(row->section, row->key, v.f);
        break;
    case ConfigForm::Text:
    case ConfigForm::Word: {
        // Ids from 32 up would keep the text already in v. The tables end at ids 15 and 20, so
        // their text options all pass.
        if (id < 0 || static_cast<std::size_t>(id) >= kMaxTextParams)
            return;
        // A null text becomes an empty fallback, so v.s is never null after this case.
        const char* stored = v.s ? v.s : "";
        // v.s is a bare pointer and cannot own the text that was read, so it is pointed at the
        // kept copy, which outlives this call.
        v.s = KeptText(row->form == ConfigForm::Text ? config_.ReadText(row->section, row->key, stored)
                                                     : config_.ReadWord(row->section, row->key, stored));
        break;
    }
    }
}

// Writes the value through to the file at once and leaves v unchanged. The row's form decides
// which member of v is read, so a wrong form in the table would write the wrong member.
void ConfigPBAccessor::Set(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue) {
    const ConfigKey* row = Row(id);
    if (!row)
        return;
    switch (row->form) {
    case ConfigForm::Int:
        config_.WriteInt(row->section, row->key, v.i);
        break;
    case ConfigForm::Float:
        config_.WriteFloat(row->section, row->key, v.f);
        break;
    case ConfigForm::Text:
    // Text and Word are stored alike; they differ only in how Get reads them back.
    case ConfigForm::Word:
        // A null text is written as an empty one.
        config_.WriteText(row->section, row->key, v.s ? v.s : "");
        break;
    }
}

// The row count comes from the array itself, so raising Count and adding the row is enough to
// extend the lookup.
ExpPBAccessor::ExpPBAccessor() : ConfigPBAccessor(kExportKeys.data(), static_cast<int>(kExportKeys.size())) {}
INIPBAccessor::INIPBAccessor() : ConfigPBAccessor(kImportKeys.data(), static_cast<int>(kImportKeys.size())) {}

// With no panel registered, the store passes without notice. The accessor does not own the panel,
// so a panel must unregister before it is destroyed. Unregister clears the pointer only for the
// panel that is current, so a late call from an earlier panel does not disconnect its successor.
void UtilPBAccessor::Set(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue) {
    if (panel_)
        panel_->ParamChanged(id, v);
}

WalkMeshPBAccessor::WalkMeshPBAccessor() : configPath_(tarnwick::common::FindConfigFileHostFirst(GetCOREInterface())) {}

// The answer comes from the owner's own copy of paintType. The cast goes from the host's base
// class to the interface at run time; a null owner, or one without the interface, gives null and
// leaves v as it came in.
void WalkMeshPBAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue, Interval&) {
    if (id != WalkMeshParam::paintType)
        return;
    if (auto* modifier = dynamic_cast<IWalkMeshPaintType*>(owner))
        v.i = modifier->GetCurrentPaintType();
}

// The counterpart of Get: the value goes into the owner's copy, so the next Get on the same owner
// answers from it. The value is handed over without a range check here.
void WalkMeshPBAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) {
    if (id != WalkMeshParam::paintType)
        return;
    if (auto* modifier = dynamic_cast<IWalkMeshPaintType*>(owner))
        modifier->SetCurrentPaintType(v.i);
}

// Made on the first call, which is also when its configuration file is searched for; C++
// guarantees that this happens once even if several threads call together. The description stores
// the address, so every call must return the same object.
ExpPBAccessor& TheExpPBAccessor() {
    static ExpPBAccessor accessor;
    return accessor;
}

INIPBAccessor& TheINIPBAccessor() {
    static INIPBAccessor accessor;
    return accessor;
}

// One instance serves the whole library and holds one panel pointer, so registering a second panel
// replaces the first.
UtilPBAccessor& TheUtilPBAccessor() {
    static UtilPBAccessor accessor;
    return accessor;
}

WalkMeshPBAccessor& TheWalkMeshPBAccessor() {
    static WalkMeshPBAccessor accessor;
    return accessor;
}

// The descriptions live until the process ends and are never destroyed: the
// host's own bookkeeping of descriptions, which their destructor updates,
// may be gone by then.
ParamBlockDesc2& ExportParamBlockDesc() {
    using P = ParamDef;
    // Control numbers and label numbers are separate series: 11004 is the dialog title and also
    // flipUV's check box, while 11005 is flipUV's label and exportHidden's check box. Ranges
    // belong to the description; ConfigPBAccessor::Get does not apply them to a value it reads
    // from the file. Options with only a label have no control bound here.
    static ParamBlockDesc2& desc = *new ParamBlockDesc2(
        {.id = 0,
         .int_name = "parameters",
         .local_name = 0,
         .cd = nullptr,
         .flags = P_CLASS_PARAMS | P_AUTO_UI,
         .ref_no = 0,
         .dialog = 11000,
         .title = 11004,
         .accessor = &TheExpPBAccessor()},
        {
            P::String(ExportParam::shortDescription, "shortDescription", "NWN2 MDB Exporter").Label(11001),
            P::Bool(ExportParam::flipUV, "flipUV", true).CheckBox(11004).Label(11005),
            P::Bool(ExportParam::trimWalkmesh, "trimWalkmesh", true)
                .CheckBox(10014)
                .Enables({ExportParam::walkmeshLimit})
                .Label(11010),
            P::Float(ExportParam::walkmeshLimit, "walkmeshLimit", -50.0f)
                .Range(-1000000.0f, -1.0f)
                .Spinner(EDITTYPE_FLOAT, 11497, 11498, 0.0f)
                .Label(11011),
            P::String(ExportParam::col2Match, "col2Match", "*_C2").Label(11009),
            P::String(ExportParam::col3Match, "col3Match", "*_C3").Label(11012),
            P::String(ExportParam::walkMatch, "walkMatch", "*_W").Label(11013),
            P::String(ExportParam::hookMatch, "hookMatch", "HP_*").Label(11014),
            P::String(ExportParam::hairMatch, "hairMatch", "*_Hair*").Label(11015),
            P::String(ExportParam::helmMatch, "helmMatch", "*_Helm*").Label(11016),
            P::Float(ExportParam::scaleFactor, "scaleFactor", 1.0f)
                .Range(0.0f, 1000.0f)
                .Spinner(EDITTYPE_FLOAT, 11499, 11500, SPIN_AUTOSCALE)
                .Label(11017),
            // Shown in combo box 1003, which the exporter's dialog procedure
            // fills and reads itself.
            P::Int(ExportParam::tangentSpace, "tangentSpace", 0).Label(11018),
            P::Int(ExportParam::enableSimpleExport, "enableSimpleExport", 0).Label(11019),
            P::String(ExportParam::defaultMaterialFlag, "defaultMaterialFlag", "None").Label(11020),
            P::String(ExportParam::colsMatch, "colsMatch", "COLS*").Label(11021),
            P::Bool(ExportParam::exportHidden, "exportHidden", true).CheckBox(11005).Label(11022),
        });
    return desc;
}

ParamBlockDesc2& ImportParamBlockDesc() {
    using P = ParamDef;
    // walkmeshLimit is named in the Enables lists of both trimWalkmesh and enableWalkmesh. Its
    // default is -5 here and -50 in the exporter, but both use one file key, so once that key
    // exists it overrides both defaults. Options without a control here, such as boneMatch and
    // autoSmoothAngle, still go through the accessor and so can be set in the file.
    static ParamBlockDesc2& desc = *new ParamBlockDesc2(
        {.id = 0,
         .int_name = "parameters",
         .local_name = 0,
         .cd = nullptr,
         .flags = P_CLASS_PARAMS | P_AUTO_UI,
         .ref_no = 0,
         .dialog = 10000,
         .title = 10004,
         .accessor = &TheINIPBAccessor()},
        {
            P::String(ImportParam::shortDescription, "shortDescription", "GR2 Importer").Label(10001),
            P::Bool(ImportParam::flipUV, "flipUV", true).CheckBox(10004).Label(10005),
            P::Bool(ImportParam::autoSmooth, "autoSmooth", true).CheckBox(10019).Tooltip(10009).Label(10006),
            P::Float(ImportParam::autoSmoothAngle, "autoSmoothAngle", 30.0f).Label(10008),
            P::Bool(ImportParam::renderTextures, "renderTextures", true).CheckBox(10013).Label(10007),
            P::Bool(ImportParam::trimWalkmesh, "trimWalkmesh", true)
                .CheckBox(10014)
                .Enables({ImportParam::walkmeshLimit})
                .Label(10010),
            P::Float(ImportParam::walkmeshLimit, "walkmeshLimit", -5.0f)
                .Range(-1000000.0f, 0.0f)
                .Spinner(EDITTYPE_FLOAT, 11497, 11498, SPIN_AUTOSCALE)
                .Label(10011),
            P::Bool(ImportParam::enableCollision, "enableCollision", true).CheckBox(10020).Label(10012),
            P::Bool(ImportParam::enableWalkmesh, "enableWalkmesh", true)
                .CheckBox(10021)
                .Enables({ImportParam::walkmeshLimit})
                .Label(10014),
            P::Bool(ImportParam::enableHooks, "enableHooks", true).CheckBox(10022).Label(10013),
            P::Bool(ImportParam::enableHairOrHelm, "enableHairOrHelm", true).CheckBox(10023).Label(10015),
            P::Bool(ImportParam::enableBones, "enableBones", true).CheckBox(10024).Label(10016),
            P::String(ImportParam::boneMatch, "boneMatch", "Ribcage;ap_*;f_*").Label(10017),
            P::Float(ImportParam::walkmeshOpacity, "walkmeshOpacity", 0.5f).Range(-1.0f, 1.0f).Label(10018),
            P::String(ImportParam::faceBoneMatch, "faceBoneMatch", "f_*").Label(10019),
            P::Bool(ImportParam::enableScale, "enableScale", true)
                .CheckBox(10015)
                .Enables({ImportParam::scaleFactor})
                .Label(10021),
            P::Float(ImportParam::scaleFactor, "scaleFactor", 1.0f)
                .Range(-1.0f, 100000.0f)
                .Spinner(EDITTYPE_FLOAT, 11499, 11500, SPIN_AUTOSCALE)
                .Label(10022),
            P::Bool(ImportParam::enableAnimation, "enableAnimation", false).Label(10023),
            P::Bool(ImportParam::normalBump, "normalBump", false).CheckBox(10005).Label(10024),
            P::Bool(ImportParam::enableWeld, "enableWeld", true)
                .CheckBox(10016)
                .Enables({ImportParam::weldLimit})
                .Label(10025),
            // The walk-mesh limit's label, as the block gives it.
            P::Float(ImportParam::weldLimit, "weldLimit", 0.00001f)
                .Range(0.0f, 10.0f)
                .Spinner(EDITTYPE_FLOAT, 11501, 11502, 0.0001f)
                .Label(10011),
        });
    return desc;
}

ParamBlockDesc2& UtilityParamBlockDesc() {
    using P = ParamDef;
    // There is no P_AUTO_UI and no dialog here, because the controls are spread over several
    // rollups; UtilityParamRollup tells which one holds each parameter. Each radio list has one
    // button per value of its range, as with hair, 0 to 3 and four buttons, so range and list must
    // change together.
    static ParamBlockDesc2& desc = *new ParamBlockDesc2(
        {.id = 0,
         .int_name = "MDB Utility",
         .local_name = 0,
         .cd = nullptr,
         .flags = P_CLASS_PARAMS,
         .ref_no = 0,
         .dialog = 0,
         .title = 0,
         .accessor = &TheUtilPBAccessor()},
        {
            P::Int(UtilityParam::type, "type", 0)
                .Range(0, 8)
                .Radio({1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018})
                .Label(12519),
            P::Int(UtilityParam::trans, "trans", 0).Range(0, 1).Radio({1000, 1001}).Label(12513),
            P::Bool(UtilityParam::head, "head", false).CheckBox(1003).Label(12514),
            P::Bool(UtilityParam::glow, "glow", false).CheckBox(1050).Label(12515),
            P::Bool(UtilityParam::envMap, "envMap", false).CheckBox(1061).Label(12516),
            P::Bool(UtilityParam::noCast, "noCast", false).CheckBox(1062).Label(12517),
            P::Bool(UtilityParam::projTex, "projTex", false).CheckBox(1065).Label(12518),
            P::String(UtilityParam::skeleton, "skeleton", "").EditBox(1045).Label(12520),
            P::Int(UtilityParam::hair, "hair", 0).Range(0, 3).Radio({1056, 1057, 1058, 1059}).Label(12521),
            P::Int(UtilityParam::helm, "helm", 0).Range(0, 4).Radio({1051, 1052, 1053, 1054, 1055}).Label(12522),
        });
    return desc;
}

ParamBlockDesc2& WalkMeshParamBlockDesc() {
    using P = ParamDef;
    // Without P_CLASS_PARAMS the values belong to each modifier object, which is why the accessor
    // needs the owner. The button ids are deliberately left out of numeric order, with 12005
    // second; sorting them would change which button goes with which value.
    static ParamBlockDesc2& desc = *new ParamBlockDesc2({.id = 0,
                                                         .int_name = "Parameters",
                                                         .local_name = 0,
                                                         .cd = nullptr,
                                                         .flags = P_AUTO_CONSTRUCT | P_AUTO_UI,
                                                         .ref_no = 0,
                                                         .dialog = 12000,
                                                         .title = 12504,
                                                         .accessor = &TheWalkMeshPBAccessor()},
                                                        {
                                                            P::Int(WalkMeshParam::paintType, "paintType", 0)
                                                                .Range(0, 4)
                                                                .Radio({12001, 12005, 12002, 12003, 12004})
                                                                .Label(12505),
                                                        });
    return desc;
}

// The result is an index into kUtilityRollupDialogs, not a dialog id: envMap gives 1, whose
// template is 12003, and hair gives 3, whose template is 12001. A new utility parameter needs a
// case here as well as its entry in the description.
int UtilityParamRollup(ParamID id) {
    switch (id) {
    case UtilityParam::type:
        return 0;
    case UtilityParam::trans:
    case UtilityParam::head:
    case UtilityParam::glow:
    case UtilityParam::envMap:
    case UtilityParam::noCast:
    case UtilityParam::projTex:
        return 1;
    case UtilityParam::skeleton:
        return 2;
    case UtilityParam::hair:
        return 3;
    case UtilityParam::helm:
        return 4;
    default:
        // Not a valid index, so callers must test for it before using the table.
        return -1;
    }
}
