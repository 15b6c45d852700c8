// The importer's options dialog: what it shows, its enabling rules, and
// values stored only when Import is pressed.
#include "ImportTestSupport.h"

#include "resources/ImportDialog.h"

using namespace tarnwick::test;

namespace {

// Opens the dialog over the importer's options and hands it to `act`;
// returns the dialog's result.
INT_PTR RunDialog(const std::function<void(HostWindow*)>& act) {
    DefaultUI ui;
    ScopedHostUI scoped(&ui);
    ui.onDialog = act;
    return CreateModalParamMap2(ImportParamBlockDesc().ClassParams(), 0, nullptr, IDD_IMPORT_MDB, nullptr,
                                ImportDialogProc());
}

bool Enabled(HostWindow* dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
bool Checked(HostWindow* dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

} // namespace

TEST_F(ImportTest, DialogShowsTheOptionsAndAppliesTheEnablingRules) {
    SetImportOption(ImportParam::enableScale, 0);
    SetImportOption(ImportParam::scaleFactor, 100.0f);
    SetImportOption(ImportParam::enableWalkmesh, 0);
    SetImportOption(ImportParam::normalBump, 1);
    const INT_PTR result = RunDialog([](HostWindow* d) {
        // The template's own title, with the library's version after it.
        char title[256] = {};
        GetWindowTextA(d, title, sizeof title);
        EXPECT_EQ(std::string(title).rfind("Import MDB", 0), 0u) << title;

        EXPECT_FALSE(Checked(d, IDC_IMP_ENABLESCALE));
        EXPECT_FALSE(Enabled(d, IDC_IMP_SCALE_EDIT));
        EXPECT_FALSE(Enabled(d, IDC_IMP_SCALE_SPIN));
        EXPECT_TRUE(Checked(d, IDC_IMP_NORMALBUMP));
        EXPECT_TRUE(Checked(d, IDC_IMP_FLIPUV));
        EXPECT_TRUE(Checked(d, IDC_IMP_ENABLEWELD));
        EXPECT_TRUE(Enabled(d, IDC_IMP_WELD_EDIT));

        // Walk meshes off: their limit check box and field are disabled.
        EXPECT_FALSE(Checked(d, IDC_IMP_WALKMESH));
        EXPECT_FALSE(Enabled(d, IDC_IMP_TRIMWALKMESH));
        EXPECT_FALSE(Enabled(d, IDC_IMP_WALKLIMIT_EDIT));
        // Walk meshes on: the check box comes back, and the field with it
        // because "Limit Walk Mesh" is checked.
        ASSERT_TRUE(PressButton(d, IDC_IMP_WALKMESH));
        EXPECT_TRUE(Enabled(d, IDC_IMP_TRIMWALKMESH));
        EXPECT_TRUE(Enabled(d, IDC_IMP_WALKLIMIT_EDIT));
        ASSERT_TRUE(PressButton(d, IDC_IMP_TRIMWALKMESH));
        EXPECT_FALSE(Enabled(d, IDC_IMP_WALKLIMIT_EDIT));
        EXPECT_FALSE(Enabled(d, IDC_IMP_WALKLIMIT_SPIN));
        ASSERT_TRUE(PressButton(d, IDC_IMP_TRIMWALKMESH));
        EXPECT_TRUE(Enabled(d, IDC_IMP_WALKLIMIT_SPIN));

        ASSERT_TRUE(PressButton(d, IDC_IMP_ENABLESCALE));
        EXPECT_TRUE(Enabled(d, IDC_IMP_SCALE_EDIT));
        ASSERT_TRUE(PressButton(d, IDC_IMP_ENABLEWELD));
        EXPECT_FALSE(Enabled(d, IDC_IMP_WELD_EDIT));
        EXPECT_FALSE(Enabled(d, IDC_IMP_WELD_SPIN));
        PressButton(d, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(ImportTest, DialogStoresOnImportOnly) {
    IParamBlock2* block = ImportParamBlockDesc().ClassParams();
    // Cancel after changes: nothing stored, and the next dialog shows the
    // old values.
    RunDialog([](HostWindow* d) {
        PressButton(d, IDC_IMP_COLLISION);
        PressButton(d, IDC_IMP_FLIPUV);
        SetSpinner(d, IDC_IMP_SCALE_SPIN, 250.0f);
        PressButton(d, IDCANCEL);
    });
    EXPECT_EQ(block->GetInt(ImportParam::enableCollision), 1);
    EXPECT_EQ(block->GetInt(ImportParam::flipUV), 1);
    EXPECT_FLOAT_EQ(block->GetFloat(ImportParam::scaleFactor), 1.0f);
    RunDialog([](HostWindow* d) {
        EXPECT_TRUE(Checked(d, IDC_IMP_COLLISION));
        PressButton(d, IDCANCEL);
    });

    // Import: every check box and the three spinners are stored.
    const INT_PTR result = RunDialog([](HostWindow* d) {
        PressButton(d, IDC_IMP_COLLISION);
        PressButton(d, IDC_IMP_HOOKS);
        PressButton(d, IDC_IMP_NORMALBUMP);
        SetSpinner(d, IDC_IMP_SCALE_SPIN, 100.0f);
        SetSpinner(d, IDC_IMP_WALKLIMIT_SPIN, -20.0f);
        SetSpinner(d, IDC_IMP_WELD_SPIN, 0.5f);
        PressButton(d, IDOK);
    });
    EXPECT_NE(result, 0);
    EXPECT_EQ(block->GetInt(ImportParam::enableCollision), 0);
    EXPECT_EQ(block->GetInt(ImportParam::enableHooks), 0);
    EXPECT_EQ(block->GetInt(ImportParam::normalBump), 1);
    EXPECT_EQ(block->GetInt(ImportParam::flipUV), 1);
    EXPECT_FLOAT_EQ(block->GetFloat(ImportParam::scaleFactor), 100.0f);
    EXPECT_FLOAT_EQ(block->GetFloat(ImportParam::walkmeshLimit), -20.0f);
    EXPECT_FLOAT_EQ(block->GetFloat(ImportParam::weldLimit), 0.5f);

    // The spinners keep to their ranges: the weld field stops at 1.
    RunDialog([](HostWindow* d) {
        SetSpinner(d, IDC_IMP_WELD_SPIN, 5.0f);
        SetSpinner(d, IDC_IMP_WALKLIMIT_SPIN, 3.0f);
        PressButton(d, IDOK);
    });
    EXPECT_FLOAT_EQ(block->GetFloat(ImportParam::weldLimit), 1.0f);
    EXPECT_FLOAT_EQ(block->GetFloat(ImportParam::walkmeshLimit), 0.0f);
}
