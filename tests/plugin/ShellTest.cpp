// The plug-in shell: start-up registry, class descriptors, string table and
// version text, the parameter blocks with their configuration-backed
// accessors, and the two script property interfaces.
#include "plugin/ClassDescs.h"
#include "plugin/DllEntry.h"
#include "common/ParamBlocks.h"
#include "plugin/ScriptInterfaces.h"

#include "host/Object.h"
#include "host/PluginRoles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Every test starts from the class parameters' defaults and the given
// configuration file, bound as if the library had just been loaded with it.
class Shell : public ::testing::Test {
protected:
    // none.ini is not created, so a test that doesn't call Load itself runs on the built-in
    // defaults.
    void SetUp() override { Load(dir_ / "none.ini"); }
    // The accessors, class parameters and start-up registry outlive the fixture, so they are put
    // back here while dir_ still exists. MaxSDKVersion=0 is needed because a missing key would
    // keep the version set by an earlier run.
    void TearDown() override {
        Load(dir_ / "none.ini");
        WriteText(dir_ / "reset.ini", "[System]\nMaxSDKVersion=0\n");
        tarnwick::plugin::RunStartupConfiguration(dir_ / "reset.ini");
    }
    // Bind settles whether the file exists at that moment, so the file must be written before this
    // call. Resetting the blocks then drops values that an earlier test stored in them. The
    // utility block is not reset here, so tests that change it do that themselves.
    void Load(const fs::path& ini) {
        TheExpPBAccessor().Config().Bind(ini);
        TheINIPBAccessor().Config().Bind(ini);
        ExportParamBlockDesc().ClassParams()->ResetAll();
        ImportParamBlockDesc().ClassParams()->ResetAll();
    }
    // Only writes the file. The accessors go on using their earlier binding until the test passes
    // the returned path to Load.
    fs::path WriteIni(const std::string& text) {
        fs::path ini = dir_ / "Tarnwick.ini";
        WriteText(ini, text);
        return ini;
    }
    ScratchDir dir_;
};

// The index must lie between 0 and LibNumberClasses() - 1, since LibClassDesc gives null outside
// that range.
Class_ID IdAt(int i) { return LibClassDesc(i)->ClassID(); }

// Hidden classes leave no gap: with the exporter and the walk mesh modifier off, the importer is
// class 0 and the utility class 1. The expected lists are therefore in registration order as well
// as complete.
TEST_F(Shell, StartupRegistryFollowsTheConfiguration) {
    struct Case {
        const char* ini; // null: no file
        std::vector<Class_ID> classes;
        std::uint32_t version;
    } cases[] = {
        {nullptr,
         {NWN2IMPORT_CLASS_ID, NWN2EXPORT_CLASS_ID, WALKMESHMODIFIER_CLASS_ID, MDBUTILITY_CLASS_ID},
         0x27101700},
        {"[MDBExport]\nEnable=0\n[MDBUtility]\nEnableWalkMesh=0\n",
         {NWN2IMPORT_CLASS_ID, MDBUTILITY_CLASS_ID},
         0x27101700},
        {"[MDBImport]\nEnable=0\n[MDBExport]\nEnable=0\n[MDBUtility]\nEnableWalkMesh=0\nEnableMDBUtility=0\n",
         {},
         0x27101700},
        // Non-numeric text reads as 0 by the private-profile rule, so it hides.
        {"[MDBImport]\nEnable=yes\n[System]\nMaxSDKVersion=0\n",
         {NWN2EXPORT_CLASS_ID, WALKMESHMODIFIER_CLASS_ID, MDBUTILITY_CLASS_ID},
         0x27101700},
        {"[System]\nMaxSDKVersion=12345\n[MDBImport]\nEnable=7\n",
         {NWN2IMPORT_CLASS_ID, NWN2EXPORT_CLASS_ID, WALKMESHMODIFIER_CLASS_ID, MDBUTILITY_CLASS_ID},
         12345},
        {"[System]\nMaxSDKVersion=\n",
         {NWN2IMPORT_CLASS_ID, NWN2EXPORT_CLASS_ID, WALKMESHMODIFIER_CLASS_ID, MDBUTILITY_CLASS_ID},
         0x27101700},
        // Keys outside their section do not count.
        {"Enable=0\n[Other]\nMaxSDKVersion=5\nEnable=0\n",
         {NWN2IMPORT_CLASS_ID, NWN2EXPORT_CLASS_ID, WALKMESHMODIFIER_CLASS_ID, MDBUTILITY_CLASS_ID},
         0x27101700},
    };
    for (const auto& c : cases) {
        // MaxSDKVersion defaults to the value in force; 0 brings back the built-in one.
        WriteText(dir_ / "reset.ini", "[System]\nMaxSDKVersion=0\n");
        // Without this run the 12345 case would hand its version on to the cases after it, which
        // expect 0x27101700.
        tarnwick::plugin::RunStartupConfiguration(dir_ / "reset.ini");
        fs::path ini = c.ini ? WriteIni(c.ini) : dir_ / "none.ini";
        tarnwick::plugin::RunStartupConfiguration(ini);
        SCOPED_TRACE(c.ini ? c.ini : "(no file)");
        // Stops the test on a mismatch, because the loop below indexes c.classes by the library's
        // own count.
        ASSERT_EQ(LibNumberClasses(), static_cast<int>(c.classes.size()));
        for (int i = 0; i < LibNumberClasses(); ++i)
            EXPECT_TRUE(IdAt(i) == c.classes[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(LibVersion(), c.version);
        // The indices just outside both ends must give null. With every class disabled, the second
        // check asks for index 0.
        EXPECT_EQ(LibClassDesc(-1), nullptr);
        EXPECT_EQ(LibClassDesc(LibNumberClasses()), nullptr);
    }
    EXPECT_STREQ(LibDescription(), "Tarnwick");
}

TEST_F(Shell, DescriptorsAnswerTheirTable) {
    struct Row {
        ClassDesc2* desc;
        const char* className;
        SClass_ID superClass;
        Class_ID classId;
        const char* internalName;
    } rows[] = {
        {GetNWN2ImportDesc(), "RQ_MDB_Importer", 0xA10, {0x07181836, 0x159d4231}, "RQ_MDB_Importer"},
        {GetNWN2ExportDesc(), "RQ_MDB_Exporter", 0xA20, {0x01b635be, 0x9d8165f8}, "RQ_MDB_Exporter"},
        {GetWalkMeshModifierDesc(), "WalkMeshModifier", 0x820, {0x738f550e, 0xcf2d46e0}, "WalkMeshModifier"},
        {GetMDBUtilityDesc(), "NWN2 MDB Utility", 0x1020, {0x05152a30, 0x82f44f91}, "MDBUtility"},
    };
    // Checked first, since the HInstance comparison below would also hold if both sides were null.
    ASSERT_NE(tarnwick::common::LibraryInstance(), nullptr);
    EXPECT_TRUE(tarnwick::plugin::ControlsReady());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.internalName);
        EXPECT_EQ(r.desc->IsPublic(), 1);
        EXPECT_STREQ(r.desc->ClassName(), r.className);
        EXPECT_STREQ(r.desc->Category(), "Tarnwick");
        EXPECT_EQ(r.desc->SuperClassID(), r.superClass);
        EXPECT_TRUE(r.desc->ClassID() == r.classId);
        EXPECT_STREQ(r.desc->InternalName(), r.internalName);
        EXPECT_EQ(r.desc->HInstance(), tarnwick::common::LibraryInstance());
    }
    // Descriptors own their parameter blocks.
    EXPECT_EQ(GetNWN2ExportDesc()->GetParamBlockDescByID(0), &ExportParamBlockDesc());
    EXPECT_EQ(GetNWN2ImportDesc()->GetParamBlockDescByID(0), &ImportParamBlockDesc());
    EXPECT_EQ(GetMDBUtilityDesc()->GetParamBlockDescByID(0), &UtilityParamBlockDesc());
    EXPECT_EQ(GetWalkMeshModifierDesc()->GetParamBlockDescByID(0), &WalkMeshParamBlockDesc());
}

// The host lists every registered class as available: each must create its
// object, of the role its super class says.
TEST_F(Shell, EveryRegisteredClassCreatesItsObject) {
    // With no file every class stays enabled, which gives the four that are walked below.
    tarnwick::plugin::RunStartupConfiguration(dir_ / "none.ini");
    ASSERT_EQ(LibNumberClasses(), 4);
    for (int i = 0; i < LibNumberClasses(); ++i) {
        ClassDesc2* desc = LibClassDesc(i);
        SCOPED_TRACE(desc->InternalName());
        // Create returns an untyped pointer. The super class ID is what tells which type it may be
        // cast to, so each case below must name the type that belongs to its ID.
        void* made = desc->Create(FALSE);
        ASSERT_NE(made, nullptr);
        switch (desc->SuperClassID()) {
        case SCENE_IMPORT_CLASS_ID: {
            auto* importer = static_cast<SceneImport*>(made);
            EXPECT_GT(importer->ExtCount(), 0);
            // These objects are released through their own DeleteThis, as the test can't delete
            // them through the untyped pointer.
            importer->DeleteThis();
            break;
        }
        case SCENE_EXPORT_CLASS_ID: {
            auto* exporter = static_cast<SceneExport*>(made);
            EXPECT_STREQ(exporter->Ext(0), "MDB");
            exporter->DeleteThis();
            break;
        }
        case WSM_CLASS_ID: {
            auto* modifier = static_cast<Modifier*>(made);
            EXPECT_TRUE(modifier->ClassID() == desc->ClassID());
            modifier->DeleteThis();
            break;
        }
        case UTILITY_CLASS_ID:
            // One panel for the library: asking again gives the same one.
            EXPECT_EQ(desc->Create(FALSE), made);
            break;
        // A class registered with a further role ends up here and fails the test until it gets a
        // case of its own.
        default:
            ADD_FAILURE() << "unexpected super class " << desc->SuperClassID();
        }
    }
}

TEST_F(Shell, StringTableAndVersionText) {
    EXPECT_STREQ(GetString(10001), "Importer for MDB files");
    EXPECT_STREQ(GetString(11004), "Parameters");
    EXPECT_STREQ(GetString(10019), "Face Bone Filter Wildcard matches");
    EXPECT_EQ(GetString(10020), nullptr);
    EXPECT_EQ(GetString(0), nullptr);
    // One shared buffer: the next call overwrites the text.
    const char* first = GetString(11001);
    // The result is ignored, as the call matters for what it does to the buffer: string 12505
    // replaces 11001 and shows through the older pointer.
    GetString(12505);
    EXPECT_STREQ(first, "Paint Type");

    // This program links the library's version block, as the module does.
    EXPECT_EQ(GetVersionText(), "2.0.1.0");
    fs::path module = BinaryDir() / "bin" / "Tarnwick.dlu";
    // The module is looked at only where it has been built, so the test also runs without it.
    if (fs::exists(module))
        EXPECT_EQ(GetVersionText(module.c_str()), "2.0.1.0");
    EXPECT_EQ(GetVersionText((dir_ / "missing.dlu").c_str()), "");
}

// What the block tables promise to the rest of the library.
struct ParamRow {
    ParamID id;
    const char* name;
    ParamType2 type;
    const char* def; // default as text
    const char* section;
    const char* key;
};

// Turns a default into text so that one column of the tables can hold every type. Flags and
// integers share def_i. Floats go through "%g", which turns -50.0 into "-50" and 0.00001 into
// "1e-05" but keeps just six significant digits.
std::string DefaultText(const ParamDef& d) {
    char text[64];
    switch (d.type) {
    case TYPE_STRING:
        return d.def_s;
    case TYPE_FLOAT:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(d.def_f));
        return text;
    default:
        return std::to_string(d.def_i);
    }
}

// Compares a block with its expected rows and, for rows with a section, with the key table. It is
// a template because the exporter's and importer's key arrays differ in size. It returns void
// because the ASSERT macros need that, and a failed one leaves this function only, so the caller
// goes on to the next block.
template <std::size_t N>
void CheckBlock(ParamBlockDesc2& desc, const std::array<ConfigKey, N>& keys, const std::vector<ParamRow>& rows) {
    ASSERT_EQ(desc.Count(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParamRow& r = rows[i];
        // Looked up by ID, while the key table below is read by position. Entry i of the keys must
        // therefore belong to row i, which the ID comparison confirms.
        const ParamDef* d = desc.GetParamDefByID(r.id);
        ASSERT_NE(d, nullptr) << r.name;
        EXPECT_EQ(d->int_name, r.name);
        EXPECT_EQ(d->type, r.type) << r.name;
        EXPECT_EQ(DefaultText(*d), r.def) << r.name;
        if (!r.section)
            continue;
        // Keeps keys[i] within the array when the key table is shorter than the block.
        ASSERT_LT(i, keys.size());
        EXPECT_EQ(keys[i].id, r.id);
        EXPECT_STREQ(keys[i].section, r.section) << r.name;
        EXPECT_STREQ(keys[i].key, r.key) << r.name;
    }
}

TEST_F(Shell, BlockTablesHoldEveryOption) {
    CheckBlock(ExportParamBlockDesc(), ExportConfigKeys(),
               {
                   {0, "shortDescription", TYPE_STRING, "NWN2 MDB Exporter", "System", "ShortDescription"},
                   {1, "flipUV", TYPE_BOOL, "1", "MDBExport", "FlipUVTextures"},
                   {2, "trimWalkmesh", TYPE_BOOL, "1", "MDBCommon", "TrimWalkmesh"},
                   {3, "walkmeshLimit", TYPE_FLOAT, "-50", "MDBCommon", "WalkmeshLimit"},
                   {4, "col2Match", TYPE_STRING, "*_C2", "MDBExport", "Col2Match"},
                   {5, "col3Match", TYPE_STRING, "*_C3", "MDBExport", "Col3Match"},
                   {6, "walkMatch", TYPE_STRING, "*_W", "MDBExport", "WalkMatch"},
                   {7, "hookMatch", TYPE_STRING, "HP_*", "MDBExport", "HookMatch"},
                   {8, "hairMatch", TYPE_STRING, "*_Hair*", "MDBExport", "HairMatch"},
                   {9, "helmMatch", TYPE_STRING, "*_Helm*", "MDBExport", "HelmMatch"},
                   {10, "scaleFactor", TYPE_FLOAT, "1", "MDBExport", "ScaleFactor"},
                   {11, "tangentSpace", TYPE_INT, "0", "MDBExport", "TangentSpaceAlgorithm"},
                   {12, "enableSimpleExport", TYPE_INT, "0", "MDBExport", "EnableSimpleExport"},
                   {13, "defaultMaterialFlag", TYPE_STRING, "None", "MDBExport", "DefaultMaterialUIFlag"},
                   {14, "colsMatch", TYPE_STRING, "COLS*", "MDBExport", "ColsMatch"},
                   {15, "exportHidden", TYPE_BOOL, "1", "MDBExport", "ExportHidden"},
               });
    // Both blocks keep walkmeshLimit under the same [MDBCommon] key but with different defaults,
    // -50 for export and -5 for import. Once the key is in the file, both read the same number.
    CheckBlock(ImportParamBlockDesc(), ImportConfigKeys(),
               {
                   {0, "shortDescription", TYPE_STRING, "GR2 Importer", "System", "ShortDescription"},
                   {1, "flipUV", TYPE_BOOL, "1", "MDBImport", "FlipUVTextures"},
                   {2, "autoSmooth", TYPE_BOOL, "1", "MDBImport", "EnableAutoSmooth"},
                   {3, "autoSmoothAngle", TYPE_FLOAT, "30", "MDBImport", "AutoSmoothAngle"},
                   {4, "renderTextures", TYPE_BOOL, "1", "MDBImport", "ShowTextures"},
                   {5, "trimWalkmesh", TYPE_BOOL, "1", "MDBCommon", "TrimWalkmesh"},
                   {6, "walkmeshLimit", TYPE_FLOAT, "-5", "MDBCommon", "WalkmeshLimit"},
                   {7, "enableCollision", TYPE_BOOL, "1", "MDBImport", "EnableCollision"},
                   {8, "enableWalkmesh", TYPE_BOOL, "1", "MDBImport", "EnableWalkmesh"},
                   {9, "enableHooks", TYPE_BOOL, "1", "MDBImport", "EnableHooks"},
                   {10, "enableHairOrHelm", TYPE_BOOL, "1", "MDBImport", "EnableHairOrHelm"},
                   {11, "enableBones", TYPE_BOOL, "1", "MDBImport", "EnableBones"},
                   {12, "boneMatch", TYPE_STRING, "Ribcage;ap_*;f_*", "MDBImport", "BoneMatch"},
                   {13, "walkmeshOpacity", TYPE_FLOAT, "0.5", "MDBImport", "WalkmeshOpacity"},
                   {14, "faceBoneMatch", TYPE_STRING, "f_*", "MDBImport", "FaceBoneMatch"},
                   {15, "enableScale", TYPE_BOOL, "1", "MDBImport", "EnableScale"},
                   {16, "scaleFactor", TYPE_FLOAT, "1", "MDBImport", "ScaleFactor"},
                   {17, "enableAnimation", TYPE_BOOL, "0", "GR2Import", "EnableAnimation"},
                   {18, "normalBump", TYPE_BOOL, "0", "MDBImport", "NormalBump"},
                   {19, "enableWeld", TYPE_BOOL, "1", "MDBImport", "EnableWeld"},
                   {20, "weldLimit", TYPE_FLOAT, "1e-05", "MDBImport", "WeldLimit"},
               });
    // The export keys merely fill the argument here: each row has a null section, so they are not
    // looked at.
    CheckBlock(UtilityParamBlockDesc(), ExportConfigKeys(),
               {
                   {0, "type", TYPE_INT, "0", nullptr, nullptr},
                   {1, "trans", TYPE_INT, "0", nullptr, nullptr},
                   {2, "head", TYPE_BOOL, "0", nullptr, nullptr},
                   {3, "glow", TYPE_BOOL, "0", nullptr, nullptr},
                   {4, "envMap", TYPE_BOOL, "0", nullptr, nullptr},
                   {5, "noCast", TYPE_BOOL, "0", nullptr, nullptr},
                   {6, "projTex", TYPE_BOOL, "0", nullptr, nullptr},
                   {7, "skeleton", TYPE_STRING, "", nullptr, nullptr},
                   {8, "hair", TYPE_INT, "0", nullptr, nullptr},
                   {9, "helm", TYPE_INT, "0", nullptr, nullptr},
               });
    // The table compares six digits of text. This compares the float itself, so a default that was
    // merely close would fail.
    EXPECT_EQ(ImportParamBlockDesc().GetParamDefByID(ImportParam::weldLimit)->def_f, 0.00001f);

    // Ranges: a value beyond one is held at its end.
    IParamBlock2* exp = ExportParamBlockDesc().ClassParams();
    IParamBlock2* imp = ImportParamBlockDesc().ClassParams();
    struct Clamp {
        IParamBlock2* pb;
        ParamID id;
        float set;
        float got;
    } clamps[] = {
        {exp, ExportParam::walkmeshLimit, 5.0f, -1.0f},    {exp, ExportParam::walkmeshLimit, -2e6f, -1e6f},
        {exp, ExportParam::scaleFactor, 5000.0f, 1000.0f}, {imp, ImportParam::walkmeshLimit, 3.0f, 0.0f},
        {imp, ImportParam::walkmeshOpacity, 2.0f, 1.0f},   {imp, ImportParam::scaleFactor, -5.0f, -1.0f},
        {imp, ImportParam::weldLimit, 11.0f, 10.0f},
    };
    // No file is bound, so what is read back is the value the block stored. Setting the exporter's
    // walkmeshLimit to 5 gives -1 and setting it to -2e6 gives -1e6, the two ends of its range.
    for (const auto& c : clamps) {
        c.pb->SetValue(c.id, 0, c.set);
        EXPECT_FLOAT_EQ(c.pb->GetFloat(c.id), c.got) << c.id;
    }
    IParamBlock2* util = UtilityParamBlockDesc().ClassParams();
    // Integers are held to their ranges too: 12 becomes 8, the highest type, and -3 becomes 0 for
    // helm.
    util->SetValue(UtilityParam::type, 0, 12);
    EXPECT_EQ(util->GetInt(UtilityParam::type), 8);
    util->SetValue(UtilityParam::helm, 0, -3);
    EXPECT_EQ(util->GetInt(UtilityParam::helm), 0);
    // The fixture resets the export and import blocks only, so the utility block has to be cleaned
    // up here.
    util->ResetAll();
}

TEST_F(Shell, WithoutAFileOptionsKeepTheirDefaultsAndNothingIsWritten) {
    IParamBlock2* exp = ExportParamBlockDesc().ClassParams();
    EXPECT_STREQ(exp->GetStr(ExportParam::col2Match), "*_C2");
    EXPECT_TRUE(exp->SetValue(ExportParam::col2Match, 0, "*_K2"));
    EXPECT_STREQ(exp->GetStr(ExportParam::col2Match), "*_K2"); // the block keeps it
    EXPECT_FALSE(fs::exists(dir_ / "none.ini"));

    // A file that appears while the library runs is neither read nor written.
    fs::path ini = WriteIni("[MDBExport]\nCol2Match=*_F2\n");
    EXPECT_STREQ(exp->GetStr(ExportParam::col2Match), "*_K2");
    // The value goes into the block alone. The file read next must still hold just the line it was
    // created with.
    exp->SetValue(ExportParam::flipUV, 0, 0);
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nCol2Match=*_F2\n");
}

TEST_F(Shell, AccessorsReadThroughTheFile) {
    fs::path ini = WriteIni("[MDBExport]\n"
                            "Col2Match=*_X2 *_Y2\n"
                            "ScaleFactor=abc\n"
                            "FlipUVTextures=0\n"
                            "DefaultMaterialUIFlag=Glow Head\n"
                            "[MDBCommon]\n"
                            "WalkmeshLimit=-20\n"
                            "[System]\n"
                            "ShortDescription=Shared text\n");
    // The file exists by now, so from here on reads and writes go through it.
    Load(ini);
    IParamBlock2* exp = ExportParamBlockDesc().ClassParams();
    IParamBlock2* imp = ImportParamBlockDesc().ClassParams();
    EXPECT_STREQ(exp->GetStr(ExportParam::col2Match), "*_X2");                // a word
    EXPECT_STREQ(exp->GetStr(ExportParam::defaultMaterialFlag), "Glow Head"); // a text
    EXPECT_FLOAT_EQ(exp->GetFloat(ExportParam::scaleFactor), 1.0f);           // unreadable: the stored value
    exp->SetValue(ExportParam::scaleFactor, 0, 2.0f);                         // ... which is also what gets written
    EXPECT_EQ(exp->GetInt(ExportParam::flipUV), 0);
    // One [MDBCommon] key answers for both blocks, although the parameter has ID 3 in one and 6 in
    // the other.
    EXPECT_FLOAT_EQ(exp->GetFloat(ExportParam::walkmeshLimit), -20.0f);
    EXPECT_FLOAT_EQ(imp->GetFloat(ImportParam::walkmeshLimit), -20.0f);
    EXPECT_STREQ(exp->GetStr(ExportParam::shortDescription), "Shared text");
    EXPECT_STREQ(imp->GetStr(ImportParam::shortDescription), "Shared text");
    // The write above replaced the unreadable "abc", so the number now comes back.
    EXPECT_FLOAT_EQ(exp->GetFloat(ExportParam::scaleFactor), 2.0f);
    // Each text answer stays valid after reading another one.
    const char* col2 = exp->GetStr(ExportParam::col2Match);
    exp->GetStr(ExportParam::col3Match);
    EXPECT_STREQ(col2, "*_X2");
}

TEST_F(Shell, PropertiesReadAndWriteThroughTheBlocks) {
    fs::path ini = WriteIni("[MDBCommon]\nTrimWalkmesh=1\n");
    Load(ini);
    FPInterface* expProps = GetCOREInterfaceByName("NWN2ExportProp");
    FPInterface* impProps = GetCOREInterfaceByName("NWN2ImportProp");
    ASSERT_NE(expProps, nullptr);
    ASSERT_NE(impProps, nullptr);
    // Looking the interface up by ID must give the same object as looking it up by name.
    EXPECT_EQ(GetCOREInterface(NWN2EXPORTPROP_INTERFACE_ID), expProps);
    EXPECT_EQ(GetCOREInterface(NWN2IMPORTPROP_INTERFACE_ID), impProps);

    // Property i is parameter i, getter i, setter 100 + i.
    for (auto [fp, desc] :
         {std::pair{expProps, &ExportParamBlockDesc()}, std::pair{impProps, &ImportParamBlockDesc()}}) {
        const auto& props = fp->GetDesc()->props;
        // Stops before the loop if the counts differ, as props is indexed by parameter number.
        ASSERT_EQ(static_cast<int>(props.size()), desc->Count());
        for (int i = 0; i < desc->Count(); ++i) {
            EXPECT_EQ(props[i].name, desc->GetParamDef(i).int_name);
            EXPECT_EQ(props[i].getter_id, i);
            EXPECT_EQ(props[i].setter_id, 100 + i);
        }
    }

    FPValue v;
    // Reading a property needs no arguments. The result goes into v, whose type must match the
    // parameter's, and v is then reused for the next call.
    ASSERT_EQ(expProps->Invoke(ExportParam::col2Match, v), FPS_OK);
    EXPECT_EQ(v.type, TYPE_STRING);
    EXPECT_EQ(v.s, "*_C2");
    ASSERT_EQ(expProps->Invoke(ExportParam::flipUV, v), FPS_OK);
    EXPECT_EQ(v.type, TYPE_BOOL);
    EXPECT_EQ(v.i, 1);
    ASSERT_EQ(expProps->Invoke(ExportParam::tangentSpace, v), FPS_OK);
    EXPECT_EQ(v.type, TYPE_INT);
    ASSERT_EQ(impProps->Invoke(ImportParam::weldLimit, v), FPS_OK);
    EXPECT_EQ(v.type, TYPE_FLOAT);
    EXPECT_FLOAT_EQ(v.f, 0.00001f);

    // Importer walkmeshLimit = -20 is written to the shared key the exporter reads.
    FPParams minus20{FPValue::Float(-20.0f)};
    // The setter's number is 100 + 6 = 106, while the exporter reads the same key through getter
    // 3. The two meet in the file, not in a shared block.
    ASSERT_EQ(impProps->Invoke(100 + ImportParam::walkmeshLimit, &minus20), FPS_OK);
    EXPECT_FLOAT_EQ(ImportParamBlockDesc().ClassParams()->GetFloat(ImportParam::walkmeshLimit), -20.0f);
    ASSERT_EQ(expProps->Invoke(ExportParam::walkmeshLimit, v), FPS_OK);
    EXPECT_FLOAT_EQ(v.f, -20.0f);

    // enableAnimation persists under [GR2Import], where it is read back from.
    FPParams on{FPValue::Bool(true)};
    ASSERT_EQ(impProps->Invoke(100 + ImportParam::enableAnimation, &on), FPS_OK);
    // Puts the stored value back to its default of 0, so the 1 read next can only have come from
    // the file.
    ImportParamBlockDesc().ClassParams()->ResetAll();
    ASSERT_EQ(impProps->Invoke(ImportParam::enableAnimation, v), FPS_OK);
    EXPECT_EQ(v.i, 1);

    // Function 100 sets shortDescription; 116 and 16 are not functions of the exporter's.
    FPParams text{FPValue::String("Renamed")};
    ASSERT_EQ(expProps->Invoke(100, &text), FPS_OK);
    // The exporter has 16 parameters, so its getters are 0 to 15 and its setters 100 to 115. The
    // importer's 21 give 0 to 20 and 100 to 120.
    EXPECT_EQ(expProps->Invoke(116, &text), -1);
    EXPECT_EQ(expProps->Invoke(16, v), -1);
    EXPECT_EQ(expProps->Invoke(-1, v), -1);
    EXPECT_EQ(expProps->Invoke(99, v), -1);
    EXPECT_EQ(impProps->Invoke(21, v), -1);
    // Setter 120 is weldLimit, a float, and it is given a flag. The flag is converted, so true is
    // stored as 1 and turns up as WeldLimit=1 in the file below.
    EXPECT_EQ(impProps->Invoke(120, &on), FPS_OK);
    EXPECT_EQ(impProps->Invoke(121, &on), -1);
    // A setter without a value, or with one of no fitting type, fails.
    EXPECT_EQ(expProps->Invoke(101), FPS_FAIL);
    FPParams point{FPValue::Point(Point3(1, 2, 3))};
    EXPECT_EQ(expProps->Invoke(101, &point), FPS_FAIL);

    // The whole file is compared, so a stray write would show. WalkmeshLimit joined the section
    // that was already there, new sections follow in the order of their first write, and the
    // failed flipUV calls left no key.
    EXPECT_EQ(ReadText(ini), "[MDBCommon]\nTrimWalkmesh=1\nWalkmeshLimit=-20\n[GR2Import]\nEnableAnimation=1\n"
                             "[System]\nShortDescription=Renamed\n[MDBImport]\nWeldLimit=1\n");
}

// A panel and a modifier as the utility and modifier code will be.
struct Panel : IUtilityParamTarget {
    std::vector<std::pair<ParamID, int>> seen;
    void ParamChanged(ParamID id, const PB2Value& v) override { seen.emplace_back(id, v.i); }
};

// Keeps the paint type in itself, as the parameter block goes to its owner for the value. It needs
// both bases: one to be accepted as the block's owner, the other to be asked for the paint type
// and told of changes. The setter stores what it gets unchecked.
struct FakeModifier : ReferenceTarget, IWalkMeshPaintType {
    int paint = 0;
    int GetCurrentPaintType() const override { return paint; }
    void SetCurrentPaintType(int p) override { paint = p; }
};

TEST_F(Shell, UtilityAndModifierAccessors) {
    Panel panel;
    IParamBlock2* util = UtilityParamBlockDesc().ClassParams();
    util->SetValue(UtilityParam::glow, 0, 1); // no panel open: nobody is told
    TheUtilPBAccessor().Register(&panel);
    util->SetValue(UtilityParam::hair, 0, 2);
    // The panel is a local of this test, so it must be unregistered before it goes out of scope.
    TheUtilPBAccessor().Unregister(&panel);
    util->SetValue(UtilityParam::helm, 0, 3);
    // Just the hair change was made while the panel was registered. Glow came before that and helm
    // after it, so neither may appear.
    EXPECT_EQ(panel.seen, (std::vector<std::pair<ParamID, int>>{{UtilityParam::hair, 2}}));
    util->ResetAll();

    FakeModifier mod;
    // The block works on mod through its owner pointer, so mod is declared first and outlives it.
    IParamBlock2* pb = CreateParameterBlock2(&WalkMeshParamBlockDesc(), &mod);
    ASSERT_NE(pb, nullptr);
    // The accessor passes the value on, so it shows up in the modifier's own field.
    pb->SetValue(WalkMeshParam::paintType, 0, 3);
    EXPECT_EQ(mod.paint, 3);
    mod.paint = 1; // the modifier's own value is the answer
    EXPECT_EQ(pb->GetInt(WalkMeshParam::paintType), 1);
    // The limit is applied before the value reaches the modifier, whose setter would have stored
    // the 9 as it came.
    pb->SetValue(WalkMeshParam::paintType, 0, 9);
    EXPECT_EQ(mod.paint, 4); // held to the range
    // The test made this block itself, unlike the class parameters above, so it also frees it,
    // while mod still exists.
    delete pb;
}

} // namespace
