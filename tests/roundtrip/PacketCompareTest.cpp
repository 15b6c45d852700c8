// The round-trip comparison itself, on a small model and copies of it with
// one fault each: it must see every fault and nothing in a faithful copy.
#include "PacketCompare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace tarnwick::test;

// Compares one small model with a fresh copy for each row of a table, each copy holding at most
// one change. Rows with a null expectation are changes the comparison must tolerate; the others
// give text that must stand in the first difference reported, so a fault blamed on the wrong
// property fails too.
TEST(RoundTrip, CompareFindsChangedTrianglesMaterialsAndPlacements) {
    auto makeModel = [](NWN2::MDBFile& f) {
        auto rigd = std::make_unique<NWN2::RIGD>();
        std::strcpy(rigd->Name, "Crate");
        std::strcpy(rigd->Mtl.DiffuseMap, "crate01");
        rigd->Verts.resize(3);
        rigd->Verts[1].Position = {1, 0, 0};
        rigd->Verts[2].Position = {0, 1, 0};
        for (auto& v : rigd->Verts)
            v.Normal = {0, 0, 1};
        // One row shifts y from 0.75 to 1.75, which is no difference because texture coordinates
        // are compared modulo 1; moving x from 0.25 to 0.3 is a real change of 0.05.
        rigd->Verts[2].UVW = {0.25f, 0.75f, 0};
        rigd->Faces.push_back({{0, 1, 2}});
        rigd->Faces.push_back({{0, 0, 2}}); // degenerate: not compared
        f.Add(std::move(rigd));
        // COLS sits between the mesh and the hook, so the hook is packets[2] here but packets[1]
        // in the copies, once COLS is taken out. The comparison has to pair packets across that
        // gap.
        f.Add(std::make_unique<NWN2::COLS>()); // left out on both sides
        auto hook = std::make_unique<NWN2::HOOK>();
        std::strcpy(hook->Name, "HP_Hand_R");
        hook->Position = {1, 2, 3};
        f.Add(std::move(hook));
    };
    NWN2::MDBFile original;
    makeModel(original);

    struct Case {
        const char* fault;
        void (*apply)(NWN2::MDBFile&);
        const char* expect; // part of the reported difference; null: none
    };
    const Case cases[] = {
        {"none", [](NWN2::MDBFile&) {}, nullptr},
        {"texcoord shifted by one",
         [](NWN2::MDBFile& f) { static_cast<NWN2::RIGD&>(*f.packets[0]).Verts[2].UVW.y = 1.75f; }, nullptr},
        {"degenerate triangle dropped",
         [](NWN2::MDBFile& f) { static_cast<NWN2::RIGD&>(*f.packets[0]).Faces.pop_back(); }, nullptr},
        {"position moved",
         [](NWN2::MDBFile& f) { static_cast<NWN2::RIGD&>(*f.packets[0]).Verts[1].Position.x = 1.001f; }, "position"},
        {"normal turned", [](NWN2::MDBFile& f) { static_cast<NWN2::RIGD&>(*f.packets[0]).Verts[0].Normal.y = 0.01f; },
         "normal"},
        {"texcoord moved", [](NWN2::MDBFile& f) { static_cast<NWN2::RIGD&>(*f.packets[0]).Verts[2].UVW.x = 0.3f; },
         "texcoord"},
        {"texture renamed",
         [](NWN2::MDBFile& f) { std::strcpy(static_cast<NWN2::RIGD&>(*f.packets[0]).Mtl.DiffuseMap, "crate02"); },
         "DiffuseMap"},
        {"flags lost", [](NWN2::MDBFile& f) { static_cast<NWN2::RIGD&>(*f.packets[0]).Mtl.uiFlags = 1; }, "uiFlags"},
        {"triangle lost",
         [](NWN2::MDBFile& f) {
             // The face left over is the degenerate {0, 0, 2}, so the copy still has a face but no
             // triangle that counts, against one in the original.
             static_cast<NWN2::RIGD&>(*f.packets[0]).Faces.erase(static_cast<NWN2::RIGD&>(*f.packets[0]).Faces.begin());
         },
         "triangles"},
        {"hook moved", [](NWN2::MDBFile& f) { static_cast<NWN2::HOOK&>(*f.packets[1]).Position.z = 3.5f; }, "Position"},
        {"hook turned",
         [](NWN2::MDBFile& f) {
             static_cast<NWN2::HOOK&>(*f.packets[1]).Orientation.rows[0] = {0, 1, 0};
         },
         "Orientation"},
        {"hook renamed",
         [](NWN2::MDBFile& f) { std::strcpy(static_cast<NWN2::HOOK&>(*f.packets[1]).Name, "HP_Hand_L"); }, "named"},
        {"packet lost", [](NWN2::MDBFile& f) { f.packets.erase(f.packets.begin() + 1); }, "packets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        NWN2::MDBFile copy;
        makeModel(copy);
        // This must come before the fault is applied: the hook rows cast packets[1] to HOOK, and
        // until COLS is gone that slot holds the COLS packet.
        copy.packets.erase(copy.packets.begin() + 1); // the export leaves COLS out
        c.apply(copy);
        const auto report = CompareRoundTrip(original, copy);
        if (!c.expect) {
            // The streamed message is evaluated only when the expectation fails, so front() is
            // never called on an empty vector.
            EXPECT_TRUE(report.differences.empty()) << report.differences.front();
            continue;
        }
        // Fatal, since the next line reads front(); it also ends the test, so the rows after an
        // unseen fault do not run.
        ASSERT_FALSE(report.differences.empty());
        EXPECT_NE(report.differences.front().find(c.expect), std::string::npos) << report.differences.front();
    }

    // A skinned mesh must come back as a skinned one, with its skeleton.
    NWN2::MDBFile skinned, rigid, renamed;
    auto skin = std::make_unique<NWN2::SKIN>();
    std::strcpy(skin->Name, "Body");
    std::strcpy(skin->Skeleton, "c_human");
    skinned.Add(std::move(skin));
    auto back = std::make_unique<NWN2::RIGD>();
    std::strcpy(back->Name, "Body");
    rigid.Add(std::move(back));
    auto other = std::make_unique<NWN2::SKIN>();
    std::strcpy(other->Name, "Body");
    std::strcpy(other->Skeleton, "c_other");
    renamed.Add(std::move(other));
    EXPECT_FALSE(CompareRoundTrip(skinned, rigid).differences.empty());
    EXPECT_FALSE(CompareRoundTrip(rigid, skinned).differences.empty());
    // The skeleton name is compared even with the default limits, where skinned is false. Exactly
    // one difference means that nothing else is reported along with it.
    const auto report = CompareRoundTrip(skinned, renamed);
    ASSERT_EQ(report.differences.size(), 1u);
    EXPECT_NE(report.differences[0].find("skeleton"), std::string::npos) << report.differences[0];
}

TEST(RoundTrip, SkinWeightsAndSpheresAreComparedWhenTheSkeletonWasFound) {
    // Each argument changes a single place: weight and bone go to vertex 2 only, radius to the
    // second sphere, and withSpheres decides whether there is a COLS packet. Called with 0.75, 5,
    // 0.25 and true it gives the reference model.
    auto model = [](float weight, int bone, float radius, bool withSpheres) {
        auto file = std::make_unique<NWN2::MDBFile>();
        auto skin = std::make_unique<NWN2::SKIN>();
        std::strcpy(skin->Name, "Body");
        skin->Verts.resize(3);
        skin->Verts[1].Position = {1, 0, 0};
        skin->Verts[2].Position = {0, 1, 0};
        for (auto& v : skin->Verts) {
            v.Normal = {0, 0, 1};
            v.BoneWeights = {0.75f, 0.25f, 0, 0};
            v.BoneIndex[0] = 3;
            v.BoneIndex[1] = 5;
            v.BoneIndex[2] = 9; // weight 0: not an influence
        }
        // Only this weight is replaced, the 0.25 beside it stays. With 0.7505 the change is
        // 0.0005, inside the limit of 0.001; with 0.76 it is 0.01 and must be reported.
        skin->Verts[2].BoneWeights.x = weight;
        skin->Verts[2].BoneIndex[1] = static_cast<uint8_t>(bone);
        skin->Faces.push_back({{0, 1, 2}});
        file->Add(std::move(skin));
        if (withSpheres) {
            auto cols = std::make_unique<NWN2::COLS>();
            cols->Spheres = {{7, 0.5f}, {2, radius}};
            file->Add(std::move(cols));
        }
        return file;
    };
    RoundTripLimits skinned;
    // Off by default; without it neither weights nor spheres would be compared and the faulty rows
    // would report nothing.
    skinned.skinned = true;
    const auto original = model(0.75f, 5, 0.25f, true);
    struct Case {
        const char* label;
        std::unique_ptr<NWN2::MDBFile> back;
        const char* expect; // nullptr: no difference
    };
    Case cases[] = {
        {"same", model(0.75f, 5, 0.25f, true), nullptr},
        {"weight within 1e-3", model(0.7505f, 5, 0.25f, true), nullptr},
        {"weight off", model(0.76f, 5, 0.25f, true), "weights"},
        {"bone index off", model(0.75f, 6, 0.25f, true), "weights"},
        {"sphere radius off", model(0.75f, 5, 0.3f, true), "sphere"},
        {"spheres lost", model(0.75f, 5, 0.25f, false), "packets"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto report = CompareRoundTrip(*original, *c.back, skinned);
        if (!c.expect) {
            EXPECT_TRUE(report.differences.empty()) << report.differences.front();
            // The counts show that the comparison took place and was not skipped: three corners of
            // the one triangle, and both spheres.
            EXPECT_EQ(report.weightedCorners, 3);
            EXPECT_EQ(report.spheres, 2);
            continue;
        }
        ASSERT_FALSE(report.differences.empty());
        EXPECT_NE(report.differences.front().find(c.expect), std::string::npos) << report.differences.front();
    }
    // Without the skeleton the weights and spheres are not expected back.
    const auto bare = model(0.1f, 6, 0.25f, false);
    // No limits are passed, so skinned is false. With it set, the weight of 0.1, the bone index 6
    // and the absent COLS packet would all count as differences.
    EXPECT_TRUE(CompareRoundTrip(*original, *bare).differences.empty());
}

TEST(RoundTrip, WeldCollapsesAndUnitNormalsAreNotDifferences) {
    // The original: a triangle with two corners 0.000001 apart (the weld
    // makes it vanish) and one whose normals are longer than 1 (the export
    // writes their unit direction).
    NWN2::MDBFile original, back;
    auto rigd = std::make_unique<NWN2::RIGD>();
    std::strcpy(rigd->Name, "Mesh");
    rigd->Verts.resize(4);
    rigd->Verts[1].Position = {1, 0, 0};
    rigd->Verts[2].Position = {0, 1, 0};
    rigd->Verts[3].Position = {1, 0.000001f, 0};
    for (auto& v : rigd->Verts)
        v.Normal = {0, 0, 1.5f};
    // Corners 1 and 3 of the first face are 0.000001 apart, under the 0.00001 position limit, so
    // that face is left out. As it stands first, the original's second face has to be paired with
    // the only face of the other model.
    rigd->Faces = {{{0, 1, 3}}, {{0, 1, 2}}};
    original.Add(std::move(rigd));
    auto kept = std::make_unique<NWN2::RIGD>();
    std::strcpy(kept->Name, "Mesh");
    kept->Verts.resize(3);
    kept->Verts[1].Position = {1, 0, 0};
    kept->Verts[2].Position = {0, 1, 0};
    for (auto& v : kept->Verts)
        v.Normal = {0, 0, 1};
    kept->Faces = {{{0, 1, 2}}};
    back.Add(std::move(kept));
    auto report = CompareRoundTrip(original, back);
    EXPECT_TRUE(report.differences.empty()) << report.differences.front();
    EXPECT_EQ(report.collapsed, 1);
    EXPECT_EQ(report.triangles, 1);
    // Counted per compared corner: three for the kept triangle and none for the collapsed one,
    // although all four vertices have normals of length 1.5.
    EXPECT_EQ(report.normalised, 3);

    // A normal turned away from the stored direction still counts.
    static_cast<NWN2::RIGD&>(*back.packets[0]).Verts[2].Normal = {0, 0.01f, 1};
    // The tilt of 0.01 is far over the 1e-6 limit, and only one corner uses vertex 2, hence
    // exactly one difference.
    report = CompareRoundTrip(original, back);
    ASSERT_EQ(report.differences.size(), 1u);
    EXPECT_NE(report.differences[0].find("normal"), std::string::npos);
}

TEST(RoundTrip, RolesFollowTheExportersNamePatterns) {
    struct Case {
        const char* type;
        const char* name;
        const char* after;
    };
    // The name decides before the type: Floor_W turns a RIGD or a COL2 into WALK, while Box01 fits
    // no pattern and stays COL2. The rows door_c3 and x_helm show that case is ignored. COLS,
    // asked with skinned left false, gives an empty string.
    const Case cases[] = {
        {"COL2", "Door_C2", "COL2"},     {"COL2", "Box01", "COL2"},
        {"COL3", "door_c3", "COL3"},     {"RIGD", "Floor_W", "WALK"},
        {"WALK", "Floor_W", "WALK"},     {"WALK", "Floor", "WALK"},
        {"SKIN", "Body", "SKIN"},        {"SKIN", "Body_C2", "COL2"},
        {"HOOK", "HP_Hand_R", "HOOK"},   {"HAIR", "S09", "HAIR"},
        {"HAIR", "Head_Hair01", "HAIR"}, {"HELM", "x_helm", "HELM"},
        {"HOOK", "Hand", "HOOK"},        {"COL2", "Floor_W", "WALK"},
        {"HAIR", "HP_Head", "HOOK"},     {"COLS", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeAfterRoundTrip(c.type, c.name), c.after) << c.type << " " << c.name;

    // A collision mesh and a hair point whose names fit no pattern come
    // back as what they were, through the role the import tagged them with:
    // neither is listed, neither is a difference.
    NWN2::MDBFile original, back;
    for (NWN2::MDBFile* model : {&original, &back}) {
        auto col = std::make_unique<NWN2::COL2>();
        std::strcpy(col->Name, "Box01");
        col->Verts.resize(3);
        col->Verts[1].Position = {1, 0, 0};
        col->Verts[2].Position = {0, 1, 0};
        col->Faces.push_back({{0, 1, 2}});
        model->Add(std::move(col));
        auto hair = std::make_unique<NWN2::HAIR>();
        std::strcpy(hair->Name, "S09");
        model->Add(std::move(hair));
    }
    const auto report = CompareRoundTrip(original, back);
    EXPECT_TRUE(report.differences.empty()) << report.differences.front();
    EXPECT_TRUE(report.roleByName.empty());
    // The collision mesh is compared by its triangles too; the HAIR packet adds none.
    EXPECT_EQ(report.triangles, 1);
}
