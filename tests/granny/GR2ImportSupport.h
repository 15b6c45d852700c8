// Shared by the Granny import tests: a scene to import into with a UI that
// answers questions, the corpus's Granny files read for the expectations,
// and skeletons and animations built in code.
#pragma once

#include "TestSupport.h"

#include "import/GR2Importer.h"
#include "granny/GR2Structures.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "common/ParamBlocks.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// The Granny file's tree, read the way the importer reads it.
inline bool ReadGranny(const std::filesystem::path& path, NWN2::FileInfo& file) {
    auto bytes = ReadAll(path);
    std::vector<std::uint8_t> image;
    std::string error;
    if (!Passed(tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image), error))
        return false;
    FileStream s;
    s.OpenMemory(image.data(), image.size());
    return NWN2::ReadFileInfo(s, file).Ok();
}

inline void ResetGrannyImportOptions() {
    ParamBlockDesc2& desc = ImportParamBlockDesc();
    IParamBlock2* block = desc.ClassParams();
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDef(i);
        switch (def.type) {
        case TYPE_FLOAT:
            block->SetValue(def.id, 0, def.def_f);
            break;
        case TYPE_STRING:
            block->SetValue(def.id, 0, def.def_s.c_str());
            break;
        default:
            block->SetValue(def.id, 0, def.def_i);
            break;
        }
    }
}

// A bone for skeletons built in code: local translation `origin`, rotation
// `rotation` (Granny's sense), unit scale.
inline NWN2::Bone MakeBone(const char* name, int parent, NWN2::Point3 origin = {}, NWN2::Quat rotation = {0, 0, 0, 1}) {
    NWN2::Bone b;
    b.Name = NWN2::Text(name);
    b.ParentIndex = parent;
    b.Transform.Origin = origin;
    b.Transform.Rotation = rotation;
    for (int i = 0; i < 3; ++i)
        b.Transform.Scale.m[i][i] = 1;
    return b;
}

inline NWN2::Skeleton MakeSkeleton(std::vector<NWN2::Bone> bones) {
    NWN2::Skeleton s;
    s.Name = NWN2::Text("skel");
    s.Bones = std::move(bones);
    return s;
}

class GR2ImportTest : public ::testing::Test {
protected:
    GR2ImportTest() : activeScene(scene), hostUI(&ui) { ResetGrannyImportOptions(); }
    ~GR2ImportTest() override { ResetGrannyImportOptions(); }

    Interface& ip() { return scene.GetInterface(); }

    // A copy of a corpus file in the scratch folder (the importer writes its
    // text files beside its source).
    std::filesystem::path Copy(const std::filesystem::path& corpusFile) {
        auto to = dir / corpusFile.filename().string();
        std::filesystem::copy_file(corpusFile, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return to;
    }
    // Runs the importer on `path`; its answer to the root-bone question.
    bool Run(const std::filesystem::path& path) {
        GR2Importer importer(path.string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
        EXPECT_TRUE(importer.Run());
        return importer.KeepRootBoneAnimation();
    }
    NWN2::GR2ImportContext Context(const NWN2::FileInfo* file = nullptr) {
        NWN2::GR2ImportContext c;
        c.maxInterface = &ip();
        c.file = file;
        c.boneMatch = {"Ribcage", "ap_*", "f_*"};
        c.faceBoneMatch = {"f_*"};
        return c;
    }
    static int IntProp(INode* node, const char* key) {
        int v = -12345;
        node->GetUserPropInt(key, v);
        return v;
    }

    Scene scene;
    ScopedActiveScene activeScene;
    DefaultUI ui;
    ScopedHostUI hostUI;
    ScratchDir dir;
};

} // namespace tarnwick::test
