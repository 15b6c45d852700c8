// `tarnwick export` writes the textures a scene's materials use that the
// game does not have as they are: DDS beside the model (or in the override
// folder), found again by the next import; images the game cannot load stop
// the export before anything is written.
#include "ExportTestSupport.h"

#include "format/FileStream.h"
#include "gltf/GltfDocument.h"
#include "textures/Textures.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace tarnwick::test;
namespace fs = std::filesystem;
namespace gltf = tarnwick::gltf;

namespace {

tarnwick::app::Rgba8Image Painted(int w, int h, std::uint8_t alpha) {
    tarnwick::app::Rgba8Image image;
    image.width = w;
    image.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels.insert(image.pixels.end(), {std::uint8_t(x * 4), std::uint8_t(y * 4), 90, alpha});
    return image;
}

// A scene of one textured triangle, "Crate", whose material "Paint" has
// the base colour image `color` and the normal image `normal` (PNG,
// embedded in the .glb).
void WriteScene(const fs::path& file, const std::string& colorName, const tarnwick::app::Rgba8Image& color,
                const std::string& normalName, const tarnwick::app::Rgba8Image& normal) {
    gltf::Document d;
    d.generator = "test";
    auto floats = [&](std::vector<float> v, int comps) {
        gltf::Accessor a;
        a.components = comps;
        a.count = v.size() / std::size_t(comps);
        a.floats = std::move(v);
        a.target = 34962;
        a.minMax = comps == 3;
        return d.addAccessor(std::move(a));
    };
    gltf::Primitive p;
    p.attributes["POSITION"] = floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
    p.attributes["NORMAL"] = floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
    p.attributes["TEXCOORD_0"] = floats({0, 0, 1, 0, 0, 1}, 2);
    gltf::Accessor idx;
    idx.componentType = gltf::kUnsignedInt;
    idx.count = 3;
    idx.ints = {0, 1, 2};
    idx.target = 34963;
    p.indices = d.addAccessor(std::move(idx));
    p.material = 0;
    d.meshes.push_back({"Crate", {p}, {}});
    gltf::Node n;
    n.name = "Crate";
    n.mesh = 0;
    d.nodes.push_back(n);
    d.sceneNodes = {0};
    gltf::Material m;
    m.name = "Paint";
    m.baseColorTexture.index = 0;
    m.normalTexture.index = 1;
    d.materials.push_back(m);
    for (const auto& [name, image] : {std::pair{colorName, &color}, std::pair{normalName, &normal}}) {
        gltf::Image im;
        im.name = name;
        im.mimeType = "image/png";
        im.data = tarnwick::app::EncodePng(*image);
        d.images.push_back(std::move(im));
        gltf::Texture t;
        t.source = int(d.images.size()) - 1;
        d.textures.push_back(t);
    }
    ASSERT_TRUE(gltf::WriteGltfDocument(d, file, file.extension() == ".glb").ok());
}

class TextureExport : public ::testing::Test {
protected:
    int Run(const std::string& args, std::string* err = nullptr, const fs::path& in = {}) {
        const std::string cd = in.empty() ? "" : "cd " + ShellQuote(in) + " && ";
        return RunCommand(cd + TarnwickCommand(scratch / "cfg") + " " + args, nullptr, err);
    }
    std::string Export(const fs::path& scene, const fs::path& model, const std::string& more = "") {
        return "export " + ShellQuote(scene) + " -o " + ShellQuote(model) + more;
    }
    ScratchDir scratch;
};

TEST_F(TextureExport, NewTexturesGoBesideTheModelAsDdsAndTheNextImportFindsThem) {
    const fs::path scene = scratch / "scene.glb", model = scratch / "out" / "crate.mdb";
    fs::create_directories(model.parent_path());
    const auto color = Painted(64, 32, 128), normal = Painted(32, 32, 255);
    WriteScene(scene, "paint", color, "paint_n", normal);
    std::string err;
    ASSERT_EQ(Run(Export(scene, model), &err), 0) << err;
    EXPECT_NE(err.find("paint.dds (DXT5, 64 x 32, with mips) for material 'Paint'"), std::string::npos) << err;
    EXPECT_EQ(err.find("neither beside the scene"), std::string::npos) << err;
    for (const auto& [name, image, kind] :
         {std::tuple{"paint", &color, "DXT5"}, std::tuple{"paint_n", &normal, "DXT1"}}) {
        SCOPED_TRACE(name);
        const auto dds = ReadAll(model.parent_path() / (std::string(name) + ".dds"));
        ASSERT_GT(dds.size(), 128u);
        EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), kind);
        tarnwick::app::Rgba8Image back;
        std::string why;
        ASSERT_TRUE(tarnwick::app::DecodeImage(dds, name, back, why)) << why;
        ASSERT_EQ(back.pixels.size(), image->pixels.size());
        for (std::size_t i = 0; i < back.pixels.size(); ++i)
            ASSERT_NEAR(back.pixels[i], image->pixels[i], 12) << i;
    }
    NWN2::MDBFile file;
    FileStream stream(model.string().c_str(), true);
    ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_STREQ(rigid[0]->GetMaterial()->DiffuseMap, "paint");
    EXPECT_STREQ(rigid[0]->GetMaterial()->NormalMap, "paint_n");

    // The next import finds both beside the model and shows them.
    const fs::path again = scratch / "again.glb";
    ASSERT_EQ(Run("import " + ShellQuote(model) + " -o " + ShellQuote(again), &err), 0) << err;
    gltf::Document doc;
    ASSERT_TRUE(gltf::ReadGltfDocument(again, doc).ok());
    std::vector<std::string> images;
    for (const auto& im : doc.images)
        if (!im.data.empty())
            images.push_back(im.name);
    EXPECT_EQ(images, (std::vector<std::string>{"paint", "paint_n"}));

    // Written again, the textures the game's places hold with the same
    // pixels stay as they are; --no-textures writes none.
    fs::remove(model.parent_path() / "paint.dds");
    ASSERT_EQ(Run(Export(again, model), &err), 0) << err;
    EXPECT_TRUE(fs::exists(model.parent_path() / "paint.dds"));
    EXPECT_EQ(err.find("paint_n.dds"), std::string::npos) << err; // beside the model as the scene has it
    fs::remove(model.parent_path() / "paint.dds");
    ASSERT_EQ(Run(Export(scene, model, " --no-textures"), &err), 0) << err;
    EXPECT_FALSE(fs::exists(model.parent_path() / "paint.dds"));
}

// A game name may hold a dot ("c_foo.v2"): only an image file's extension
// is cut, so the model, its texture file and the next import keep the name
// whole.
TEST_F(TextureExport, DotsInAGameNameAreKeptOnlyImageExtensionsCut) {
    const fs::path scene = scratch / "scene.glb", model = scratch / "out" / "crate.mdb";
    fs::create_directories(model.parent_path());
    const auto image = Painted(8, 8, 255);
    WriteScene(scene, "c_foo.v2", image, "rock_n.TGA", image);
    std::string err;
    ASSERT_EQ(Run(Export(scene, model), &err), 0) << err;
    EXPECT_TRUE(fs::exists(model.parent_path() / "c_foo.v2.dds")) << err;
    EXPECT_TRUE(fs::exists(model.parent_path() / "rock_n.dds")) << err;
    NWN2::MDBFile file;
    FileStream stream(model.string().c_str(), true);
    ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_STREQ(rigid[0]->GetMaterial()->DiffuseMap, "c_foo.v2");
    EXPECT_STREQ(rigid[0]->GetMaterial()->NormalMap, "rock_n");

    const fs::path again = scratch / "again.glb";
    ASSERT_EQ(Run("import " + ShellQuote(model) + " -o " + ShellQuote(again), &err), 0) << err;
    gltf::Document doc;
    ASSERT_TRUE(gltf::ReadGltfDocument(again, doc).ok());
    std::vector<std::string> images;
    for (const auto& im : doc.images)
        images.push_back(im.name);
    EXPECT_EQ(images, (std::vector<std::string>{"c_foo.v2", "rock_n"}));
    // The dotted name is in the material's extras too, for editors that cut
    // image names at their last dot (Blender writes "c_foo").
    ASSERT_EQ(doc.materials.size(), 1u);
    EXPECT_EQ(doc.materials[0].extras.value("diffuseMap", ""), "c_foo.v2");
    EXPECT_FALSE(doc.materials[0].extras.contains("normalMap"));

    // Saved again as Blender saves it, the name comes back whole; an image
    // the user replaced keeps its own name.
    for (const auto& [shown, expected] : {std::pair{"c_foo", "c_foo.v2"}, std::pair{"rock", "rock"}}) {
        SCOPED_TRACE(shown);
        gltf::Document edited = doc;
        edited.images[0].name = shown;
        const fs::path saved = scratch / "saved.glb", model2 = scratch / shown / "crate.mdb";
        ASSERT_TRUE(gltf::WriteGltfDocument(edited, saved, true).ok());
        fs::create_directories(model2.parent_path());
        ASSERT_EQ(Run(Export(saved, model2), &err), 0) << err;
        NWN2::MDBFile file2;
        FileStream stream2(model2.string().c_str(), true);
        ASSERT_TRUE(NWN2::ReadMDBFile(stream2, file2));
        auto rigid2 = PacketsOf<NWN2::RIGD>(file2, "RIGD");
        ASSERT_EQ(rigid2.size(), 1u);
        EXPECT_STREQ(rigid2[0]->GetMaterial()->DiffuseMap, expected);
        // The texture is written under the name the model gives it.
        EXPECT_TRUE(fs::exists(model2.parent_path() / (std::string(expected) + ".dds"))) << err;
    }
}

// A .gltf keeps its images beside it: they are read from there, also when
// the scene is named relative to the current folder.
TEST_F(TextureExport, ImagesBesideAGltfNamedByARelativePath) {
    fs::create_directories(scratch / "art");
    WriteScene(scratch / "art" / "scene.gltf", "paint", Painted(32, 32, 255), "paint_n", Painted(32, 32, 255));
    std::string err;
    ASSERT_EQ(Run("export scene.gltf -o ../crate.mdb", &err, scratch / "art"), 0) << err;
    EXPECT_TRUE(fs::exists(scratch / "paint.dds"));
    EXPECT_TRUE(fs::exists(scratch / "paint_n.dds"));
}

TEST_F(TextureExport, OverrideFolderFromTheConfiguration) {
    const fs::path scene = scratch / "scene.glb", model = scratch / "crate.mdb", over = scratch / "My" / "Override";
    fs::create_directories(over);
    fs::create_directories(scratch / "cfg");
    WriteText(scratch / "cfg" / "Tarnwick.ini",
              "[Environment]\nTexturePath=" + (scratch / "elsewhere").string() + ";" + over.string() + "\n");
    WriteScene(scene, "paint", Painted(16, 16, 255), "paint_n", Painted(16, 16, 255));
    std::string err;
    ASSERT_EQ(Run(Export(scene, model, " --texture-folder override"), &err), 0) << err;
    EXPECT_TRUE(fs::exists(over / "paint.dds"));
    EXPECT_TRUE(fs::exists(over / "paint_n.dds"));
    EXPECT_FALSE(fs::exists(scratch / "paint.dds"));
}

// A model or texture that cannot be written names its file and the
// system's reason, from export and from convert.
TEST_F(TextureExport, OutputsThatCannotBeWrittenSayWhichFileAndWhy) {
    const fs::path scene = scratch / "scene.glb", over = scratch / "gone" / "override";
    WriteScene(scene, "paint", Painted(16, 16, 255), "paint_n", Painted(16, 16, 255));
    fs::create_directories(scratch / "cfg");
    WriteText(scratch / "cfg" / "Tarnwick.ini", "[Environment]\nOverridePath=" + over.string() + "\n");
    WriteText(scratch / "afile", "in the way");
    const std::string noEntry = std::string("cannot be written (") + std::strerror(ENOENT) + ")";
    const struct {
        std::string args, message;
    } cases[] = {
        {Export(scene, scratch / "no" / "such" / "crate.mdb"),
         "tarnwick export: " + (scratch / "no" / "such" / "crate.mdb").string() + ": Unable to open file\n  " +
             noEntry + "\n"},
        {Export(scene, scratch / "crate.mdb", " --texture-folder override"),
         "tarnwick export: " + (over / "paint.dds").string() + ": " + noEntry + "\n"},
        {"convert " + ShellQuote(scene) + " --to mdb -o " + ShellQuote(scratch / "afile" / "sub"),
         ": Unable to open file: " + (scratch / "afile" / "sub" / "scene.mdb").string() + "\n  cannot be written (" +
             std::strerror(ENOTDIR) + ")\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(Run(c.args, &err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// `check` says so beforehand, as an error, and writes nothing either.
TEST_F(TextureExport, ImagesTheGameCannotLoadStopTheExportAndNothingIsWritten) {
    struct Case {
        std::string name;
        tarnwick::app::Rgba8Image image;
        std::string message;
        std::string normalName = "fine_n";
    } cases[] = {
        {"odd", Painted(48, 32, 255), "material 'Paint': texture 'odd': the image is 48 x 32 pixels; the game needs"},
        {"huge", Painted(8192, 4, 255), "the image is too large (8192 x 4 pixels; at most 4096 a side"},
        {"a_texture_name_longer_than_32_chars", Painted(16, 16, 255), "its name has 35 characters"},
        {"../../outside", Painted(16, 16, 255), "would leave the model's folder"},
        // Blender names a copy of an image "NAME.001": the game's name of
        // both is NAME, and one would overwrite the other's file.
        {"dup", Painted(16, 16, 255), "texture 'dup': another image of the scene has the same name", "dup.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scene = scratch / "bad.glb", model = scratch / "bad.mdb";
        WriteScene(scene, c.name, c.image, c.normalName, Painted(16, 16, 255));
        std::string out, err;
        EXPECT_EQ(RunCommand(TarnwickCommand(scratch / "cfg") + " check " + ShellQuote(scene), &out, &err), 1)
            << out << err;
        EXPECT_NE(out.find(scene.string() + ": error: material 'Paint': "), std::string::npos) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(Run(Export(scene, model), &err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("--no-textures"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(model));
        EXPECT_FALSE(fs::exists(scratch / "fine_n.dds"));
        EXPECT_FALSE(fs::exists(scratch.path().parent_path() / "outside.dds"));
    }
}

// `convert --to mdb` writes each model's textures as `export` does, with
// the same options; a scene whose image the game cannot load fails alone,
// its model not written.
TEST_F(TextureExport, ConvertWritesTheTexturesAsExportDoes) {
    const fs::path in = scratch / "in", over = scratch / "Override";
    fs::create_directories(in / "sub");
    fs::create_directories(over);
    fs::create_directories(scratch / "cfg");
    WriteText(scratch / "cfg" / "Tarnwick.ini", "[Environment]\nOverridePath=" + over.string() + "\n");
    WriteScene(in / "crate.glb", "paint", Painted(64, 32, 128), "paint_n", Painted(32, 32, 255));
    WriteScene(in / "sub" / "box.glb", "box", Painted(16, 16, 255), "box_n", Painted(16, 16, 255));
    WriteScene(in / "bad.glb", "odd", Painted(48, 32, 255), "odd_n", Painted(16, 16, 255));
    std::string err;
    const fs::path single = scratch / "single";
    fs::create_directories(single);
    ASSERT_EQ(Run(Export(in / "crate.glb", single / "crate.mdb"), &err), 0) << err;

    const fs::path out = scratch / "out";
    EXPECT_NE(Run("convert " + ShellQuote(in) + " --to mdb -j 3 -o " + ShellQuote(out), &err), 0);
    EXPECT_NE(err.find("bad.glb: 1 texture(s) cannot be written for the game (--no-textures writes the models "
                       "alone): material 'Paint': texture 'odd': the image is 48 x 32 pixels"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(out / "bad.mdb"));
    EXPECT_FALSE(fs::exists(out / "odd_n.dds"));
    for (const char* name : {"paint.dds", "paint_n.dds"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(out / name), ReadAll(single / name));
    }
    EXPECT_TRUE(fs::exists(out / "sub" / "box.mdb"));
    EXPECT_TRUE(fs::exists(out / "sub" / "box.dds"));
    EXPECT_TRUE(fs::exists(out / "sub" / "box_n.dds"));

    // Into the override folder; and none at all.
    fs::remove(in / "bad.glb");
    const fs::path out2 = scratch / "out2", out3 = scratch / "out3";
    ASSERT_EQ(Run("convert " + ShellQuote(in) + " --to mdb --texture-folder override -o " + ShellQuote(out2), &err), 0)
        << err;
    EXPECT_TRUE(fs::exists(out2 / "crate.mdb"));
    EXPECT_EQ(ReadAll(over / "paint.dds"), ReadAll(single / "paint.dds"));
    EXPECT_TRUE(fs::exists(over / "box_n.dds"));
    EXPECT_FALSE(fs::exists(out2 / "paint.dds"));
    ASSERT_EQ(Run("convert " + ShellQuote(in) + " --to mdb --no-textures -o " + ShellQuote(out3), &err), 0) << err;
    EXPECT_TRUE(fs::exists(out3 / "sub" / "box.mdb"));
    std::size_t dds = 0;
    for (const auto& e : fs::recursive_directory_iterator(out3))
        dds += e.path().extension() == ".dds";
    EXPECT_EQ(dds, 0u);
}

} // namespace
