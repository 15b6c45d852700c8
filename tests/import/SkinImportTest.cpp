// Skinned meshes: the skeleton search (the host's chosen file, the game's
// archives, loose files beside the model and in GR2Path), the binding of
// SKIN weights to the skeleton's bones, collision spheres under their bones,
// and bad weights and spheres.
#include "ImportTestSupport.h"

#include "format/NodeTags.h"
#include "host/Skin.h"
#include "host/UI.h"
#include "import/SkeletonLookup.h"
#include "plugin/DllEntry.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <array>
#include <optional>

using namespace tarnwick::test;

namespace {

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A zip holding the given files under the given entry names.
void ZipFiles(const std::filesystem::path& zipPath,
              const std::vector<std::pair<std::string, std::filesystem::path>>& entries) {
    zipFile zip = zipOpen(zipPath.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, file] : entries) {
        const auto bytes = ReadAll(file);
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::filesystem::path Corpus(const char* relative) { return *CorpusDir() / relative; }

std::string ToLower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

SkinModifier* SkinOn(INode* node) {
    for (Object* obj = node->GetObjectRef(); auto* derived = dynamic_cast<IDerivedObject*>(obj);
         obj = derived->GetObjRef())
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (auto* skin = dynamic_cast<SkinModifier*>(derived->GetModifier(i)))
                return skin;
    return nullptr;
}

Mesh* BaseMesh(INode* node) {
    Object* obj = node->GetObjectRef();
    while (auto* derived = dynamic_cast<IDerivedObject*>(obj))
        obj = derived->GetObjRef();
    auto* tri = dynamic_cast<TriObject*>(obj);
    return tri ? &tri->GetMesh() : nullptr;
}

float SegmentDistance(const Point3& p, const Point3& a, const Point3& b) {
    const Point3 ab = b - a;
    const float len2 = ab.LengthSquared();
    float t = len2 > 0.0f ? DotProd(p - a, ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return Length(p - (a + ab * t));
}

// How far a world point lies from a bone's chain: the segments from the
// bone to its parent and to each of its children (its own position when it
// has none).
float ChainDistance(const Point3& p, INode* bone, const std::set<INode*>& skeleton) {
    const Point3 at = bone->GetNodeTM(0).GetTrans();
    float best = Length(p - at);
    if (INode* parent = bone->GetParentNode(); parent && skeleton.count(parent))
        best = std::min(best, SegmentDistance(p, at, parent->GetNodeTM(0).GetTrans()));
    for (int c = 0; c < bone->NumberOfChildren(); ++c)
        if (INode* child = bone->GetChildNode(c); skeleton.count(child))
            best = std::min(best, SegmentDistance(p, at, child->GetNodeTM(0).GetTrans()));
    return best;
}

// How far each weighted vertex of a skinned node lies from the chain of its
// most weighted bone, added to `out`. `shift` moves every vertex to the bone
// `shift` places further in the skin's bone list: a control showing that a
// wrong bone order is seen.
void DistancesToTheirBones(INode* node, SkinModifier* skin, int shift, std::vector<double>& out) {
    std::set<INode*> skeleton;
    for (int b = 0; b < skin->GetNumBones(); ++b)
        if (INode* bone = skin->GetBone(b))
            skeleton.insert(bone);
    SkinContextData* data = skin->ContextFor(node, false);
    Mesh* mesh = BaseMesh(node);
    if (!data || !mesh || skin->GetNumBones() == 0)
        return;
    const Matrix3 toWorld = node->GetObjectTM(0);
    for (int v = 0; v < data->GetNumPoints() && v < mesh->getNumVerts(); ++v) {
        int best = -1;
        float weight = 0.0f;
        for (int j = 0; j < data->GetNumAssignedBones(v); ++j)
            if (data->GetBoneWeight(v, j) > weight) {
                weight = data->GetBoneWeight(v, j);
                best = data->GetAssignedBone(v, j);
            }
        INode* bone = best >= 0 ? skin->GetBone((best + shift) % skin->GetNumBones()) : nullptr;
        if (bone)
            out.push_back(ChainDistance(mesh->verts[static_cast<std::size_t>(v)] * toWorld, bone, skeleton));
    }
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 1e9;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

class SkinImport : public ImportTest {
protected:
    SkinImport() {
        SetImportOption(ImportParam::enableScale, 1);
        SetImportOption(ImportParam::scaleFactor, 100.0f);
    }

    // A configuration file with these [Environment] lines, in use for the
    // rest of the test.
    void UseEnvironment(const std::string& lines) {
        const auto file = dir / "Tarnwick.ini";
        WriteText(file, "[Environment]\n" + lines);
        tarnwick::plugin::RunStartupConfiguration(file);
        SetImportOption(ImportParam::enableScale, 1);
        SetImportOption(ImportParam::scaleFactor, 100.0f);
    }
    ~SkinImport() override { tarnwick::plugin::RunStartupConfiguration(previous_); }

    std::vector<INode*> Typed(const char* type) {
        std::vector<INode*> out;
        for (INode* node : scene.AllNodes())
            if (Prop(node, NWN2::Tags::Type) == type)
                out.push_back(node);
        return out;
    }
    std::vector<std::string> LogLines(LogKind kind) {
        std::vector<std::string> out;
        for (const auto& line : ui.log)
            if (line.kind == kind)
                out.push_back(line.text);
        return out;
    }

private:
    std::filesystem::path previous_ = tarnwick::common::StartupConfigFile();
};

} // namespace

TEST_F(SkinImport, LooseSkeletonFilesAreFoundWithoutRegardToCase) {
    WriteText(dir / "C_ReeBeholder_SKEL.GR2", "x");
    WriteText(dir / "c_other.gr2", "x");
    WriteText(dir / "c_other_skel.gr2", "x");
    std::filesystem::create_directory(dir / "c_dir.gr2");
    struct Case {
        const char* name;
        const char* found;
    };
    const Case cases[] = {
        {"c_reeBeholder", "C_ReeBeholder_SKEL.GR2"},
        {"c_reebeholder_skel", "C_ReeBeholder_SKEL.GR2"},
        {"C_OTHER", "c_other.gr2"}, // NAME.gr2 before NAME_skel.gr2
        {"c_dir", nullptr},         // a folder is no skeleton
        {"c_missing", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = FindLooseSkeleton(dir.path(), c.name);
        if (c.found) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->filename().string(), c.found);
        } else {
            EXPECT_FALSE(found);
        }
    }
    EXPECT_FALSE(FindLooseSkeleton(dir / "no-such-folder", "c_other"));
}

// The folder's listing is kept between lookups (a batch run looks in each
// model's folder once per model): a skeleton added, renamed or removed since
// the last lookup, within the same second or later, is still seen as it is.
TEST_F(SkinImport, LooseSkeletonLookupsSeeTheFolderChange) {
    const auto found = [&](const char* name) {
        const auto file = FindLooseSkeleton(dir.path(), name);
        return file ? file->filename().string() : std::string();
    };
    EXPECT_EQ(found("c_late"), "");
    WriteText(dir / "c_late_skel.gr2", "x");
    EXPECT_EQ(found("c_late"), "c_late_skel.gr2");
    std::filesystem::rename(dir / "c_late_skel.gr2", dir / "C_LATE.gr2");
    EXPECT_EQ(found("c_late"), "C_LATE.gr2");
    std::filesystem::remove(dir / "C_LATE.gr2");
    EXPECT_EQ(found("c_late"), "");
}

TEST_F(SkinImport, TheCorpusCreaturesBindToTheSkeletonsBesideThem) {
    TARNWICK_REQUIRE_CORPUS();
    const auto models = CorpusFiles("skinned", ".mdb");
    ASSERT_EQ(models.size(), 2u);
    for (const auto& model : models) {
        SCOPED_TRACE(model.filename().string());
        Scene fresh;
        ScopedActiveScene use(fresh);
        ui.log.clear();
        NWN2Import importer;
        importer.DoImport(model.string().c_str(), &fresh.GetImpInterface(), &fresh.GetInterface(), TRUE);
        for (const auto& m : ui.messages)
            ADD_FAILURE() << m.text;
        ui.messages.clear();

        // One line says which file was used.
        ASSERT_EQ(ui.log.size(), 1u);
        EXPECT_EQ(ui.log[0].kind, LogKind::Info);
        EXPECT_NE(ToLower(ui.log[0].text).find("_skel.gr2"), std::string::npos) << ui.log[0].text;
        EXPECT_NE(ui.log[0].text.find(model.parent_path().string()), std::string::npos) << ui.log[0].text;

        NWN2::MDBFile file;
        FileStream stream(model.string().c_str(), true);
        ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
        int skins = 0;
        std::size_t spheres = 0;
        std::vector<double> distances, shifted;
        int mostBones = 0;
        for (auto& packet : file.packets) {
            if (packet->type.Is("COLS"))
                spheres = static_cast<NWN2::COLS&>(*packet).Spheres.size();
            if (!packet->type.Is("SKIN"))
                continue;
            auto& skin = static_cast<NWN2::SKIN&>(*packet);
            INode* node = fresh.GetInterface().GetINodeByName(skin.Name);
            ASSERT_NE(node, nullptr) << skin.Name;
            ++skins;
            SkinModifier* mod = SkinOn(node);
            ASSERT_NE(mod, nullptr) << skin.Name;
            EXPECT_EQ(Prop(node, NWN2::Tags::SkelFile), skin.Skeleton);
            EXPECT_EQ(Prop(node, NWN2::Tags::Skeleton), skin.Skeleton);
            // Every bone of the skin carries the index the packet's
            // vertices give it, the same as the skin keeps for its slot.
            std::set<int> used;
            for (const auto& v : skin.Verts)
                for (int j = 0; j < 4; ++j)
                    if ((&v.BoneWeights.x)[j] != 0.0f)
                        used.insert(v.BoneIndex[j]);
            std::set<int> bound;
            for (int b = 0; b < mod->GetNumBones(); ++b) {
                INode* bone = mod->GetBone(b);
                ASSERT_NE(bone, nullptr);
                int index = -1;
                ASSERT_TRUE(bone->GetUserPropInt(NWN2::Tags::MDBBoneIndex, index)) << bone->GetName();
                EXPECT_EQ(index, mod->GetBoneGameIndex(b)) << bone->GetName();
                bound.insert(index);
            }
            EXPECT_EQ(bound, used);
            DistancesToTheirBones(node, mod, 0, distances);
            DistancesToTheirBones(node, mod, 1, shifted);
            mostBones = std::max(mostBones, mod->GetNumBones());
        }
        EXPECT_GT(skins, 0);
        // Every vertex sits near its most weighted bone, in metres (the
        // corpus creatures: medians 0.21 and 0.16, the largest 0.74 on a
        // beholder 3.4 wide): with the skeleton in inches (1 / UnitsPerMeter)
        // the medians are over 2.3. With each vertex's bone one place
        // further in the skin's list the median grows (by 3.7 times on the
        // beholder's 46 bones; a head on three bones says little).
        ASSERT_FALSE(distances.empty());
        const double largest = *std::max_element(distances.begin(), distances.end());
        const double median = Median(distances);
        std::printf("%s: vertex to its bone's chain: median %.3f m, largest %.3f m; bones shifted: median %.3f m\n",
                    model.filename().string().c_str(), median, largest, Median(shifted));
        EXPECT_LT(median, 0.3);
        EXPECT_LT(largest, 1.0);
        if (mostBones > 10)
            EXPECT_GT(Median(shifted), 2.0 * median);

        // The collision spheres hang below their bones, with the bone's
        // index in the skeleton.
        int found = 0;
        for (INode* node : fresh.AllNodes()) {
            if (std::string(node->GetName()).rfind("COLS", 0) != 0)
                continue;
            ++found;
            EXPECT_EQ(Prop(node, NWN2::Tags::Type), "<missing>");
            int index = -1;
            ASSERT_TRUE(node->GetUserPropInt(NWN2::Tags::GR2Index, index));
            INode* bone = node->GetParentNode();
            ASSERT_NE(bone, nullptr);
            int boneIndex = -2;
            EXPECT_TRUE(bone->GetUserPropInt(NWN2::Tags::GR2BoneIndex, boneIndex)) << node->GetName();
            EXPECT_EQ(boneIndex, index) << node->GetName();
            EXPECT_TRUE(node->GetNodeTM(0) == bone->GetNodeTM(0)) << node->GetName();
            auto* sphere = dynamic_cast<SphereObject*>(node->GetObjectRef());
            ASSERT_NE(sphere, nullptr);
            EXPECT_GT(sphere->GetRadius(0), 0.0f);
        }
        EXPECT_EQ(static_cast<std::size_t>(found), spheres);
    }
}

TEST_F(SkinImport, TheSkeletonIsLookedForInOrderAndItsTemporaryFilesGo) {
    TARNWICK_REQUIRE_CORPUS();
    const auto model = Corpus("skinned/c_reebeholder_cl_body01.mdb");
    const auto skeleton = Corpus("skinned/c_reebeholder_skel.gr2");
    const auto temp = dir / "tmp";
    std::filesystem::create_directories(temp);
    ScopedEnv tmpdir("TMPDIR", temp.string());

    // Folders: "beside" holds the model and its skeleton, "alone" the model
    // only, "skels" a skeleton named as the SKIN packet names it.
    for (const char* folder : {"beside", "alone", "skels"})
        std::filesystem::create_directories(dir / folder);
    std::filesystem::copy_file(model, dir / "beside" / model.filename());
    std::filesystem::copy_file(skeleton, dir / "beside" / skeleton.filename());
    std::filesystem::copy_file(model, dir / "alone" / model.filename());
    std::filesystem::copy_file(skeleton, dir / "skels" / "C_REEBEHOLDER.GR2");
    ZipFiles(dir / "part.zip", {{"Skeletons/c_reeBeholder.gr2", skeleton}});
    ZipFiles(dir / "skel.zip", {{"data/x/c_reebeholder_skel.GR2", skeleton}});
    ZipFiles(dir / "top.zip", {{"c_reeBeholder.gr2", skeleton}}); // at the archive's top level
    ZipFiles(dir / "none.zip", {{"Skeletons/c_other.gr2", skeleton}});

    struct Case {
        const char* label;
        const char* folder;      // the model's folder
        std::string environment; // [Environment] lines
        bool chosen;             // the skeleton file chosen by the host
        std::string says;        // in the log line; empty: not found
    };
    const std::string zips = "GR2Zip=" + (dir / "none.zip").string() + ";" + (dir / "part.zip").string() + "\n";
    const std::vector<Case> cases = {
        {"beside the model", "beside", "", false, "beside/c_reebeholder_skel.gr2"},
        {"in GR2Path", "alone", "GR2Path=" + (dir / "nowhere").string() + " ; " + (dir / "skels").string() + "\n",
         false, "skels/C_REEBEHOLDER.GR2"},
        {"the archive's own name wins over a loose file", "beside", zips, false,
         "c_reeBeholder.gr2 in " + (dir / "part.zip").string()},
        {"an archive entry NAME_skel", "alone", "GR2Zip=" + (dir / "skel.zip").string() + "\n", false,
         "c_reeBeholder_skel.gr2 in " + (dir / "skel.zip").string()},
        {"an entry at the archive's top level", "alone", "GR2Zip=" + (dir / "top.zip").string() + "\n", false,
         "c_reeBeholder.gr2 in " + (dir / "top.zip").string()},
        {"the host's file wins over everything", "beside", zips, true, "chosen/c_reebeholder_skel.gr2"},
        {"nowhere", "alone", "GR2Zip=" + (dir / "none.zip").string() + "\n", false, ""},
    };
    std::filesystem::create_directories(dir / "chosen");
    std::filesystem::copy_file(skeleton, dir / "chosen" / skeleton.filename());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UseEnvironment(c.environment);
        Scene fresh;
        ScopedActiveScene use(fresh);
        ui.log.clear();
        NWN2Import importer;
        if (c.chosen)
            importer.ChooseSkeleton((dir / "chosen" / skeleton.filename()).string());
        importer.DoImport((dir / c.folder / model.filename()).string().c_str(), &fresh.GetImpInterface(),
                          &fresh.GetInterface(), TRUE);
        for (const auto& m : ui.messages)
            ADD_FAILURE() << m.text;
        ui.messages.clear();
        ASSERT_FALSE(ui.log.empty());
        const std::string line = ui.log.front().text;
        INode* body = fresh.GetInterface().GetINodeByName("c_reeBeholder_CL_Body01");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(Prop(body, NWN2::Tags::Skeleton), "c_reeBeholder");
        if (!c.says.empty()) {
            EXPECT_EQ(ui.log.front().kind, LogKind::Info) << line;
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
            EXPECT_NE(SkinOn(body), nullptr);
        } else {
            // Said plainly; the mesh keeps its weights on stand-in bones,
            // each named after the bone index it stands for and tagged with
            // it, and the spheres stay at the top with their bone indices.
            EXPECT_EQ(ui.log.front().kind, LogKind::Warning) << line;
            EXPECT_NE(line.find("not found"), std::string::npos) << line;
            EXPECT_NE(line.find("stand-in bones"), std::string::npos) << line;
            SkinModifier* skin = SkinOn(body);
            ASSERT_NE(skin, nullptr);
            ASSERT_GT(skin->GetNumBones(), 0);
            for (int b = 0; b < skin->GetNumBones(); ++b) {
                INode* bone = skin->GetBone(b);
                const int index = skin->GetBoneGameIndex(b);
                EXPECT_EQ(std::string(bone->GetName()), "c_reeBeholder bone " + std::to_string(index));
                EXPECT_EQ(Prop(bone, NWN2::Tags::MDBBoneIndex), std::to_string(index));
                EXPECT_EQ(std::string(bone->GetParentNode()->GetName()), "c_reeBeholder bones");
            }
            int spheres = 0;
            for (INode* node : fresh.AllNodes())
                if (std::string(node->GetName()).rfind("COLS", 0) == 0) {
                    ++spheres;
                    EXPECT_EQ(node->GetParentNode(), fresh.GetRootNode());
                    EXPECT_TRUE(node->UserPropExists(NWN2::Tags::GR2Index));
                    EXPECT_EQ(Prop(node, NWN2::Tags::SkelFile), "c_reeBeholder");
                }
            EXPECT_EQ(spheres, 1);
        }
        // One search per skeleton: one line, whatever asked for it.
        EXPECT_EQ(ui.log.size(), 1u);
        // Nothing the extraction and conversion made is left behind.
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << std::filesystem::directory_iterator(temp)->path();
    }
}

TEST_F(SkinImport, WeightsAndSpheresNamingBonesOutsideTheTableAreLeftOut) {
    TARNWICK_REQUIRE_CORPUS();
    std::filesystem::copy_file(Corpus("skinned/c_reebeholder_skel.gr2"), dir / "c_reebeholder_skel.gr2");
    SetImportOption(ImportParam::enableWeld, 0); // packet vertex i is mesh vertex i

    NWN2::MDBFile file;
    auto& skin = AddTriangleMesh<NWN2::SKIN>(file, "Body");
    std::strcpy(skin.Skeleton, "c_reeBeholder");
    skin.Verts.resize(6, skin.Verts[2]);
    for (std::size_t i = 3; i < 6; ++i)
        skin.Verts[i].Position = {float(i), 2, 0};
    skin.Faces.push_back({{3, 4, 5}});
    auto set = [&](std::size_t v, float count, std::array<int, 4> index, std::array<float, 4> weight) {
        skin.Verts[v].BoneCount = count;
        for (int j = 0; j < 4; ++j)
            skin.Verts[v].BoneIndex[j] = static_cast<uint8_t>(index[static_cast<std::size_t>(j)]);
        skin.Verts[v].BoneWeights = {weight[0], weight[1], weight[2], weight[3]};
    };
    set(0, 2, {3, 5, 9, 0}, {0.75f, 0.25f, 0.5f, 0});      // slot 2 beyond BoneCount
    set(1, 7, {1, 2, 3, 4}, {0.25f, 0.25f, 0.25f, 0.25f}); // BoneCount above 4: four slots
    set(2, 0.5f, {6, 0, 0, 0}, {1, 0, 0, 0});              // a count below one: no influence
    set(3, 4, {200, 7, 0, 0}, {0.5f, 0.5f, 0, 0});         // 200: outside the table
    set(4, 4, {8, 10, 0, 0}, {0.0f, 1.0f, 0, 0});          // weight 0: bone 8 not added
    set(5, 4, {11, 12, 0, 0}, {-0.5f, -0.25f, 1.0f, 0});   // no positive number; slot 2 is bone 0
    auto& cols = AddPacket<NWN2::COLS>(file);
    cols.Spheres = {{2, 0.5f}, {999, 0.25f}, {-1, 0.125f}};
    const auto errors = ImportModel(file);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);

    INode* body = ip().GetINodeByName("Body");
    ASSERT_NE(body, nullptr);
    SkinModifier* mod = SkinOn(body);
    ASSERT_NE(mod, nullptr);
    // The bones in the order first used, each keeping its index.
    std::vector<int> order;
    for (int b = 0; b < mod->GetNumBones(); ++b)
        order.push_back(mod->GetBoneGameIndex(b));
    EXPECT_EQ(order, (std::vector<int>{3, 5, 1, 2, 4, 7, 10, 0}));
    SkinContextData* data = mod->ContextFor(body, false);
    ASSERT_NE(data, nullptr);
    auto weights = [&](int v) {
        std::vector<std::pair<int, float>> out;
        for (int j = 0; j < data->GetNumAssignedBones(v); ++j)
            out.emplace_back(mod->GetBoneGameIndex(data->GetAssignedBone(v, j)), data->GetBoneWeight(v, j));
        return out;
    };
    using W = std::vector<std::pair<int, float>>;
    EXPECT_EQ(weights(0), (W{{3, 0.75f}, {5, 0.25f}}));
    EXPECT_EQ(weights(1), (W{{1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {4, 0.25f}}));
    EXPECT_EQ(weights(2), W{});
    EXPECT_EQ(weights(3), (W{{7, 0.5f}}));
    EXPECT_EQ(weights(4), (W{{10, 1.0f}}));
    EXPECT_EQ(weights(5), (W{{0, 1.0f}}));

    // Spheres naming no bone stay at the top of the scene with their index.
    std::map<std::string, std::pair<int, std::string>> spheres;
    for (INode* node : scene.AllNodes())
        if (std::string(node->GetName()).rfind("COLS", 0) == 0) {
            int index = 0;
            EXPECT_TRUE(node->GetUserPropInt(NWN2::Tags::GR2Index, index));
            INode* parent = node->GetParentNode();
            spheres[node->GetName()] = {index, parent && !parent->IsRootNode() ? parent->GetName() : ""};
        }
    ASSERT_EQ(spheres.size(), 3u);
    EXPECT_EQ(spheres["COLS00"].first, 2);
    EXPECT_FALSE(spheres["COLS00"].second.empty());
    EXPECT_EQ(spheres["COLS01"], (std::pair<int, std::string>{999, ""}));
    EXPECT_EQ(spheres["COLS02"], (std::pair<int, std::string>{-1, ""}));

    const auto warnings = LogLines(LogKind::Warning);
    auto said = [&](const char* text) {
        return std::any_of(warnings.begin(), warnings.end(),
                           [&](const std::string& w) { return w.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(said("1 weights name bones outside")) << ::testing::PrintToString(warnings);
    EXPECT_TRUE(said("2 weights are no positive number")) << ::testing::PrintToString(warnings);
    EXPECT_TRUE(said("2 collision spheres name bones outside")) << ::testing::PrintToString(warnings);
}
