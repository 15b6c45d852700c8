// The game's names are code page 1252 bytes; glTF holds UTF-8. Every byte
// string comes back unchanged, through the conversions and through a
// scene file.
#include "gltf/CodePage.h"
#include "session/SceneFiles.h"

#include "host/INode.h"
#include "host/Object.h"
#include "host/Scene.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST(CodePage, EveryByteComesBackAndTextIsUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    const std::string utf8 = gltf::Cp1252ToUtf8(all);
    bool lossy = false;
    EXPECT_EQ(gltf::Utf8ToCp1252(utf8, &lossy), all);
    EXPECT_FALSE(lossy);
    // Characters as Windows shows them: the euro sign, e acute, a curly quote.
    EXPECT_EQ(gltf::Cp1252ToUtf8("\x80\xe9\x93"), "\u20ac\u00e9\u201c");
    // What the code page cannot hold, and bytes that are not UTF-8.
    struct Case {
        const char* utf8;
        const char* bytes;
    } const cases[] = {{"\u4e2d", "?"},
                       {"a\xff"
                        "b",
                        "a?b"},
                       {"\xe2\x82", "??"},
                       {"\u2122", "\x99"}};
    for (const Case& c : cases) {
        lossy = false;
        EXPECT_EQ(gltf::Utf8ToCp1252(c.utf8, &lossy), c.bytes) << c.utf8;
        EXPECT_EQ(lossy, std::string(c.bytes) != "\x99") << c.utf8;
    }
}

TEST(CodePage, NamesAndPropertiesSurviveASceneFile) {
    Scene source;
    INode* n = source.CreateNode(new PointHelpObject(), "HP_\xe9p\xe9\x9f");
    n->SetUserPropString(TSTR("note"), TSTR("caf\xe9"));
    ScratchDir dir;
    ASSERT_TRUE(app::SaveScene(source, dir / "names.glb").ok());
    Scene back;
    auto loaded = app::LoadScene(dir / "names.glb", back);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_TRUE(loaded.warnings.empty());
    INode* m = back.FindNode("HP_\xe9p\xe9\x9f");
    ASSERT_NE(m, nullptr);
    TSTR v;
    ASSERT_TRUE(m->GetUserPropString(TSTR("note"), v));
    EXPECT_EQ(v.str(), "caf\xe9");
}
