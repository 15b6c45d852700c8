// The Skin modifier's bind places: a bind matrix that misses where its bone
// stands only by rounding is taken as exactly that, so a skinned mesh read
// back from a file sits where it was; a bind truly elsewhere deforms it.
#include "host/Scene.h"
#include "host/Skin.h"

#include <gtest/gtest.h>

TEST(HostSkinBind, RoundingOfTheBindPlaceDoesNotMoveTheMesh) {
    struct Case {
        const char* label;
        Point3 off; // how far the given bind place is from the bone
        bool moves; // whether the mesh at rest is deformed
    };
    const Case cases[] = {
        {"exact", {0, 0, 0}, false},
        {"rounding of a file's single precision", {0.0004f, 0, -0.0002f}, false},
        {"elsewhere", {0, 0, 0.05f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene;
        TriObject* tri = CreateNewTriObject();
        tri->mesh.setNumVerts(3);
        tri->mesh.setVert(0, 0, 0, 0);
        tri->mesh.setVert(1, 1, 0, 0);
        tri->mesh.setVert(2, 0, 1, 0);
        tri->mesh.setNumFaces(1);
        tri->mesh.faces[0].setVerts(0, 1, 2);
        INode* body = scene.CreateNode(tri, "Body");
        INode* bone = scene.CreateNode(new BoneObject(), "Bone");
        bone->SetNodeTM(0, TransMatrix(Point3(2, 3, 4)));
        IDerivedObject* derived = CreateDerivedObject(body->GetObjectRef());
        auto* skin = new SkinModifier();
        derived->AddModifier(skin);
        body->SetObjectRef(derived);
        ASSERT_TRUE(skin->AddBoneEx(bone, FALSE));
        const Matrix3 bind = TransMatrix(Point3(2, 3, 4) + c.off);
        ASSERT_TRUE(skin->SetBoneTm(bone, bind, bind));
        Tab<INode*> bones;
        Tab<float> weights;
        bones.Append(bone);
        weights.Append(1.0f);
        for (int v = 0; v < 3; ++v)
            ASSERT_TRUE(skin->AddWeights(body, v, bones, weights));

        auto* evaluated = dynamic_cast<TriObject*>(body->EvalWorldState(0).obj);
        ASSERT_NE(evaluated, nullptr);
        const Point3 moved = evaluated->mesh.verts[1] - Point3(1, 0, 0);
        if (c.moves)
            EXPECT_NEAR(Length(moved), Length(c.off), 1e-5f);
        else
            EXPECT_EQ(evaluated->mesh.verts[1], Point3(1, 0, 0));
        Matrix3 kept;
        ASSERT_TRUE(skin->GetBoneInitTM(bone, kept));
        EXPECT_EQ(kept.GetTrans() == Point3(2, 3, 4), !c.moves);
    }
}
