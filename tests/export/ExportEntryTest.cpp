// The export entry: file names, prompts, failures and their message boxes,
// the output file's safety, progress, and the options dialog.
#include "ExportTestSupport.h"

#include "export/MDBExportDlgProc.h"
#include "export/NWN2Export.h"
#include "host/Dialog.h"
#include "host/INode.h"
#include "plugin/DllEntry.h"
#include "resources/ExportDialog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Tests here call the exporter's entry point as the host does, with a path, a suppress flag and
// options, then judge the run by the files in the scratch folder, what the fake UI recorded and
// the stored parameters. The return value tells nothing about the outcome: the tests expect 1 for
// success, for a skipped file name, for a failure and for a cancel alike.
class ExportEntry : public ExportTest {
protected:
    // With suppress false the options dialog opens and a failure raises a message box; with true
    // neither appears. The scene and the scratch folder come from the base fixture, so nodes must
    // be added before this call.
    int DoExport(const std::string& path, bool suppress, DWORD options = 0) {
        return exporter.DoExport(path.c_str(), &scene.GetExpInterface(), &scene.GetInterface(), suppress, options);
    }
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared. Listing the whole folder, not just the expected file, is what exposes a
        // leftover partial file.
        for (const auto& e : fs::directory_iterator(scratch.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // One exporter serves every call within a test, so a test that exports twice also checks that
    // the first run leaves nothing behind that changes the second.
    NWN2Export exporter;
};

TEST_F(ExportEntry, HostAnswers) {
    EXPECT_EQ(exporter.ExtCount(), 1);
    EXPECT_STREQ(exporter.Ext(0), "MDB");
    // An index past the last extension gives an empty string, not a null pointer, which
    // EXPECT_STREQ would tell apart.
    EXPECT_STREQ(exporter.Ext(1), "");
    EXPECT_STREQ(exporter.LongDesc(), "Neverwinter Nights 2 MDB Exporter");
    EXPECT_STREQ(exporter.ShortDesc(), "NWN2 MDB Exporter");
    EXPECT_EQ(exporter.Version(), 100u);
    EXPECT_TRUE(exporter.SupportsOptions(0, SCENE_EXPORT_SELECTED));
    // Index 1 is refused because there is one extension, index 0; the next line keeps the index
    // and changes the option instead.
    EXPECT_FALSE(exporter.SupportsOptions(1, SCENE_EXPORT_SELECTED));
    EXPECT_FALSE(exporter.SupportsOptions(0, 3));
}

TEST_F(ExportEntry, ExtensionDecidesWhetherAnythingIsWritten) {
    AddMesh("Crate", QuadMesh());
    // Case does not matter and only the last extension counts: "dir.mdb.x" ends in ".x", so it is
    // skipped although ".mdb" stands inside it.
    const std::pair<const char*, bool> cases[] = {
        {"model.mdb", true}, {"MODEL.MDB", true}, {"model.mdx", false}, {"model", false}, {"dir.mdb.x", false},
    };
    for (auto [name, written] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = scratch / name;
        EXPECT_EQ(DoExport(path.string(), true), 1);
        EXPECT_EQ(fs::exists(path), written);
    }
    // A skipped name is not an error.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ExportEntry, EmptySceneGivesAnEmptyContainer) {
    const fs::path path = scratch / "empty.mdb";
    EXPECT_EQ(DoExport(path.string(), true), 1);
    // These 12 bytes are the fixed part of any container, and SuccessReplacesTheOldFile adds its
    // one packet to them.
    EXPECT_EQ(tarnwick::test::ReadAll(path).size(), 12u);
    EXPECT_TRUE(ui.dialogsShown.empty()); // prompts suppressed: no options dialog
}

TEST_F(ExportEntry, ProgressCountsConvertedNodes) {
    AddMesh("A", QuadMesh());
    AddMesh("B", QuadMesh());
    AddPointHelper("HP_C");
    AddPointHelper("Dummy"); // not counted, not converted
    ui.progressValues.clear();
    DoExport((scratch / "p.mdb").string(), true);
    // Three of the four nodes are converted, so there are three values, 20 apart. Had "Dummy" been
    // counted, a fourth value would appear or the steps would change.
    EXPECT_EQ(ui.progressValues, (std::vector<int>{40, 60, 80}));
    EXPECT_EQ(ui.progressStarts, 1);
    EXPECT_EQ(ui.progressEnds, 1);
    ASSERT_FALSE(ui.progressTitles.empty());
    EXPECT_EQ(ui.progressTitles.front(), "Exporting 'p.mdb'...");
}

TEST_F(ExportEntry, FailureShowsOneBoxAndKeepsTheOldFile) {
    const fs::path path = scratch / "model.mdb";
    tarnwick::test::WriteText(path, "the model the artist had");
    Mesh big;
    // The mesh must still exceed 65535 vertices after equal ones are merged, so each of the 70000
    // has its own position and texture coordinate.
    big.setNumVerts(70000);
    big.setNumTVerts(70000);
    big.setNumFaces(69998);
    big.setNumTVFaces(69998);
    for (int i = 0; i < 70000; ++i) {
        big.setVert(i, static_cast<float>(i), 0, 0);
        big.setTVert(i, static_cast<float>(i), 0, 0);
    }
    // Face f uses vertices f, f + 1 and f + 2, so 69998 faces reach every vertex; the last face
    // takes 69997, 69998 and 69999.
    for (int f = 0; f < 69998; ++f) {
        big.faces[f].setVerts(f, f + 1, f + 2);
        big.tvFace(f).setTVerts(f, f + 1, f + 2);
    }
    AddMesh("Big", big);

    EXPECT_EQ(DoExport(path.string(), false), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Export Error");
    EXPECT_EQ(ui.messages[0].text, "Mesh 'Big' has more than 65535 vertices and cannot be exported.");
    EXPECT_EQ(tarnwick::test::ReadText(path), "the model the artist had");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"model.mdb"})); // no partial file left

    // With prompts suppressed the same failure is silent.
    ui.messages.clear();
    EXPECT_EQ(DoExport(path.string(), true), 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(tarnwick::test::ReadText(path), "the model the artist had");
}

TEST_F(ExportEntry, UnopenableOutput) {
    // The folder "missing" is never created, so opening the file fails with ENOENT whatever the
    // scene holds.
    const std::string path = (scratch / "missing" / "model.mdb").string();
    EXPECT_EQ(DoExport(path, false), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    // The file, then the system's reason.
    EXPECT_EQ(ui.messages[0].text,
              "Unable to open file: " + path + "\ncannot be written (" + std::strerror(ENOENT) + ")");
    EXPECT_EQ(ui.messages[0].caption, "Export Error");
}

TEST_F(ExportEntry, SuccessReplacesTheOldFile) {
    const fs::path path = scratch / "model.mdb";
    tarnwick::test::WriteText(path, "old");
    AddPointHelper("HP_A");
    DoExport(path.string(), true);
    // The 12 bytes of an empty container plus 8 and 92 for the single hook, 112 in all.
    EXPECT_EQ(tarnwick::test::ReadAll(path).size(), 12u + 8u + 92u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"model.mdb"}));
}

// ---- The options dialog ----

TEST_F(ExportEntry, CancelWritesNothing) {
    AddMesh("Crate", QuadMesh());
    // Read before the dialog opens, as the values to compare with after the cancel.
    const float scale = Params()->GetFloat(ExportParam::scaleFactor);
    const int tangents = Params()->GetInt(ExportParam::tangentSpace);
    int shown = 0;
    ui.onDialog = [&](HostWindow* dlg) {
        ++shown;
        TypeText(dlg, IDC_EXPORT_SCALE_EDIT, "150");
        // Picks an entry that differs from the current one (2 when it is 1, otherwise 1), so a
        // cancel that stored the choice would show.
        ChooseItem(dlg, IDC_EXPORT_TANGENT_SPACE, tangents == 1 ? 2 : 1);
        PressButton(dlg, IDCANCEL);
    };
    const fs::path path = scratch / "model.mdb";
    EXPECT_EQ(DoExport(path.string(), false), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(ui.messages.empty());
    // The options stay as they were.
    EXPECT_FLOAT_EQ(Params()->GetFloat(ExportParam::scaleFactor), scale);
    EXPECT_EQ(Params()->GetInt(ExportParam::tangentSpace), tangents);
}

TEST_F(ExportEntry, DialogShowsTheOptionsAndStoresThemOnExport) {
    // Entry 2 is set here and entry 1 is chosen in the dialog, so the test can tell showing the
    // option from storing it.
    Params()->SetValue(ExportParam::tangentSpace, 0, 2);
    AddPointHelper("HP_A")->SetNodeTM(0, TransMatrix(Point3(2, 0, 0)));
    std::string title;
    std::vector<std::string> items;
    int selected = -1;
    // Each flag starts as the opposite of what is expected, so the checks fail if the handler
    // never runs.
    bool enabledBefore = false, editAfter = true, spinAfter = true, editAgain = false;
    ui.onDialog = [&](HostWindow* dlg) {
        title = dlg->text;
        HostWindow* list = GetDlgItem(dlg, IDC_EXPORT_TANGENT_SPACE);
        items = list->items;
        selected = list->curSel;
        enabledBefore = IsWindowEnabled(GetDlgItem(dlg, IDC_EXPORT_WALKMESH_EDIT)) != 0;
        SetCheck(dlg, IDC_EXPORT_TRIM_WALKMESH, false);
        editAfter = IsWindowEnabled(GetDlgItem(dlg, IDC_EXPORT_WALKMESH_EDIT)) != 0;
        spinAfter = IsWindowEnabled(GetDlgItem(dlg, IDC_EXPORT_WALKMESH_SPIN)) != 0;
        // Ticking the box again must bring the limit's controls back, not just leave them as they
        // were disabled.
        SetCheck(dlg, IDC_EXPORT_TRIM_WALKMESH, true);
        editAgain = IsWindowEnabled(GetDlgItem(dlg, IDC_EXPORT_WALKMESH_EDIT)) != 0;
        TypeText(dlg, IDC_EXPORT_SCALE_EDIT, "150");
        ChooseItem(dlg, IDC_EXPORT_TANGENT_SPACE, 1);
        PressButton(dlg, IDOK);
    };
    const fs::path path = scratch / "model.mdb";
    DoExport(path.string(), false);

    const std::string version = GetVersionText();
    // Without a version text the title has no trailing space.
    EXPECT_EQ(title, version.empty() ? std::string("Export MDB") : "Export MDB " + version);
    EXPECT_EQ(items, (std::vector<std::string>{"Obsidian", "Brannoc", "Ostrevin", "Scene"}));
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(enabledBefore);
    EXPECT_FALSE(editAfter);
    EXPECT_FALSE(spinAfter);
    EXPECT_TRUE(editAgain);
    EXPECT_FLOAT_EQ(Params()->GetFloat(ExportParam::scaleFactor), 150.0f);
    EXPECT_EQ(Params()->GetInt(ExportParam::tangentSpace), 1);
    // The export ran at 1.5 times the size.
    NWN2::MDBFile file;
    FileStream stream(path.string().c_str(), true);
    ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
    // The pointers refer to packets owned by the file object, which must outlive them.
    auto hooks = PacketsOf<NWN2::HOOK>(file, "HOOK");
    ASSERT_EQ(hooks.size(), 1u);
    // The scale is in percent: the helper at x = 2 comes out at 2 * 150 / 100 = 3.
    EXPECT_FLOAT_EQ(hooks[0]->Position.x, 3.0f);
}

TEST_F(ExportEntry, DialogLimitStaysAtOrBelowZero) {
    // The spinner allows -1,000,000 to 0; the option's own range ends at -1.
    float typedLimit = 1.0f;
    ui.onDialog = [&](HostWindow* dlg) {
        TypeText(dlg, IDC_EXPORT_WALKMESH_EDIT, "5");
        ISpinnerControl* spin = GetISpinner(GetDlgItem(dlg, IDC_EXPORT_WALKMESH_SPIN));
        // Read while the dialog is still open, to see the limit applied to the typed 5 at once and
        // not only on export. The starting value of 1 would fail the check below if this line were
        // never reached.
        typedLimit = spin->GetFVal();
        ReleaseISpinner(spin);
        PressButton(dlg, IDOK);
    };
    DoExport((scratch / "model.mdb").string(), false);
    EXPECT_LE(typedLimit, 0.0f);
    EXPECT_LE(Params()->GetFloat(ExportParam::walkmeshLimit), 0.0f);
}

} // namespace
