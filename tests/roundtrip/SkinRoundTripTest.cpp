// The skinned round trip through the host's scene: a corpus creature
// imported with its skeleton and exported again gives back its SKIN
// packets (bone indices exact, weights within 1e-3, skeleton name, every
// triangle) and its COLS packet.
#include "PacketCompare.h"

#include "TestSupport.h"

#include "export/ExportContext.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "host/Scene.h"
#include "host/UI.h"
#include "import/NWN2Import.h"
#include "common/ParamBlocks.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace {

bool ReadModel(const std::filesystem::path& path, NWN2::MDBFile& file) {
    FileStream stream(path.string().c_str(), true);
    return NWN2::ReadMDBFile(stream, file).Ok();
}

} // namespace

// Runs importer and exporter inside the test process, model by model: import into a new scene,
// export that scene to a scratch file, then read both model files and compare them.
TEST(SkinRoundTrip, CorpusCreaturesComeBackWithTheirWeightsAndSpheres) {
    TARNWICK_REQUIRE_CORPUS();
    const auto models = CorpusFiles("skinned", ".mdb");
    ASSERT_FALSE(models.empty());
    // Metres stay metres both ways.
    IParamBlock2* in = ImportParamBlockDesc().ClassParams();
    IParamBlock2* out = ExporterParameters();
    // The factors are percentages, so 100 leaves sizes alone; they are set once, before the loop,
    // and hold for every model.
    in->SetValue(ImportParam::enableScale, 0, 1);
    in->SetValue(ImportParam::scaleFactor, 0, 100.0f);
    out->SetValue(ExportParam::scaleFactor, 0, 100.0f);

    ScratchDir dir;
    for (const auto& model : models) {
        SCOPED_TRACE(model.filename().string());
        // The scene and, below, the ui are declared before the guards that refer to them, so the
        // guards are destroyed first.
        Scene scene;
        ScopedActiveScene active(scene);
        DefaultUI ui;
        ScopedHostUI useUI(&ui);
        NWN2Import importer;
        importer.DoImport(model.string().c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
        for (const auto& m : ui.messages)
            ADD_FAILURE() << "import: " << m.text;

        // The file name is the model's own, but in the scratch folder, so the corpus file is not
        // overwritten.
        const auto again = dir / (model.stem().string() + ".mdb");
        try {
            // The exporter lives only inside the try block and is destroyed before its file is
            // read back.
            MDBExporter exporter(again.string().c_str(), &scene.GetExpInterface(), &scene.GetInterface(), true, 0);
            exporter.Run();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "export: " << e.what();
            continue;
        }
        for (const auto& line : ui.log)
            EXPECT_NE(line.kind, LogKind::Warning) << line.text;

        NWN2::MDBFile original, exported;
        // Fatal, so a file that cannot be read ends the test for the remaining models too.
        ASSERT_TRUE(ReadModel(model, original));
        ASSERT_TRUE(ReadModel(again, exported));
        RoundTripLimits limits;
        limits.skinned = true;
        const auto report = CompareRoundTrip(original, exported, limits);
        for (size_t d = 0; d < report.differences.size() && d < 10; ++d)
            ADD_FAILURE() << report.differences[d];
        // Without these two checks a comparison that found no weights or spheres to compare would
        // pass.
        EXPECT_GT(report.weightedCorners, 0);
        EXPECT_GT(report.spheres, 0);
        std::printf("%s: %d packets, %d triangles, %d weighted corners, %d spheres compared\n",
                    model.filename().string().c_str(), report.packets, report.triangles, report.weightedCorners,
                    report.spheres);
    }
}
