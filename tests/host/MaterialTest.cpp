// Materials, maps, the bitmap manager and the material library.
#include "host/Material.h"

#include <gtest/gtest.h>

// A slot's map state is 0 when empty, 1 when it holds a map that is switched off and 2 when the
// map is on. Indices outside the slots read as empty.
TEST(HostMaterials, StandardMaterialSlots) {
    StdMat2* m = NewDefaultStdMat();
    EXPECT_EQ(m->ClassID(), DMTL_CLASS_ID);
    EXPECT_EQ(m->NumSubTexmaps(), 12);
    EXPECT_EQ(m->GetMapState(ID_DI), 0);
    BitmapTex* diffuse = NewDefaultBitmapTex();
    diffuse->SetName("rock01");
    diffuse->SetMapName("rock01.dds");
    m->SetSubTexmap(ID_DI, diffuse);
    EXPECT_EQ(m->GetMapState(ID_DI), 2);
    // The slot reports the map's own name, not its file name "rock01.dds".
    EXPECT_EQ(m->GetMapName(ID_DI).str(), "rock01");
    m->EnableMap(ID_DI, FALSE);
    EXPECT_EQ(m->GetMapState(ID_DI), 1);
    EXPECT_EQ(m->GetMapState(99), 0);
    EXPECT_EQ(m->GetSubTexmap(-1), nullptr);

    m->SetDiffuse(Color(0.8f, 0.3f, 0.3f), 0);
    m->SetShininess(0.25f, 0);
    m->SetShinStr(0.3f, 0);
    m->SetOpacity(0.5f, 0);
    m->SetMtlFlag(MTL_TEX_DISPLAY_ENABLED | MTL_HW_TEX_ENABLED);
    EXPECT_EQ(m->GetDiffuse(0), Color(0.8f, 0.3f, 0.3f));
    EXPECT_EQ(m->GetShininess(0), 0.25f);
    EXPECT_EQ(m->GetShinStr(0), 0.3f);
    EXPECT_EQ(m->GetMtlFlags(), 0x100008u);

    // A normal-bump map in the bump slot holding a bitmap.
    auto* bump = new NormalBumpMap();
    BitmapTex* normal = NewDefaultBitmapTex();
    bump->SetSubTexmap(0, normal);
    m->SetSubTexmap(ID_BU, bump);
    EXPECT_EQ(m->GetSubTexmap(ID_BU)->GetSubTexmap(0), normal);
    // The bump map is the bitmap's one user; the material holds the bitmap only through it.
    EXPECT_EQ(normal->NumDependents(), 1);
    // Replacing a slot releases what it held (checked by the leak sanitizer).
    m->SetSubTexmap(ID_BU, nullptr);
    m->DeleteThis();
}

TEST(HostMaterials, MultiMaterialSlotsAndNames) {
    MultiMtl* multi = NewDefaultMultiMtl();
    EXPECT_EQ(multi->NumSubMtls(), 10);
    // Dropping the ten default slots first makes the growth visible: storing id 2 then gives three
    // slots, with 0 and 1 empty.
    multi->SetNumSubMtls(0);
    EXPECT_EQ(multi->NumSubMtls(), 0);
    StdMat2* dirt = NewDefaultStdMat();
    dirt->SetName("Dirt");
    multi->SetSubMtlAndName(2, dirt, "Dirt");
    EXPECT_EQ(multi->NumSubMtls(), 3); // grows to hold id 2
    EXPECT_EQ(multi->GetSubMtl(2), dirt);
    EXPECT_EQ(multi->GetSubMtl(0), nullptr);
    TSTR name;
    multi->GetSubMtlName(2, name);
    EXPECT_EQ(name.str(), "Dirt");
    // name still holds "Dirt" from the call before, so this shows that an index out of range
    // clears it.
    multi->GetSubMtlName(40, name);
    EXPECT_EQ(name.str(), "");
    EXPECT_TRUE(multi->IsMultiMtl());
    EXPECT_FALSE(dirt->IsMultiMtl());
    StdMat2* stray = NewDefaultStdMat();
    multi->SetSubMtlAndName(-1, stray, "x"); // refused
    EXPECT_EQ(stray->NumDependents(), 0);
    // The refused call took no reference, so the test still owns stray and has to delete it. The
    // stored dirt is left to the multi-material.
    stray->DeleteThis();
    multi->DeleteThis();
}

TEST(HostMaterials, UVTransformAndBitmapFiles) {
    BitmapTex* b = NewDefaultBitmapTex();
    Matrix3 m;
    b->GetUVTransform(m);
    EXPECT_TRUE(m.IsIdentity());
    b->uOffset = 0.25f;
    b->vTiling = 2.0f;
    b->GetUVTransform(m);
    // Tiling works about the centre 0.5. In v, 0.5 stays at (0.5 - 0.5) * 2 + 0.5 = 0.5, while 1.0
    // goes to 1.5. In u, the offset gives 0.5 + 0.25 = 0.75.
    Point3 uv = Point3(0.5f, 0.5f, 0) * m;
    EXPECT_NEAR(uv.x, 0.75f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    Point3 top = Point3(0.5f, 1.0f, 0) * m;
    EXPECT_NEAR(top.y, 1.5f, 1e-6f);
    b->DeleteThis();

    struct Case {
        const char* file;
        BOOL ok;
    };
    // The extension is matched without regard to case and taken from the file name alone, so the
    // dot in the folder "b.c" doesn't count.
    const Case cases[] = {{"rock01.dds", TRUE}, {"ROCK.TGA", TRUE}, {"a/b.c/rock", FALSE}, {"rock.", FALSE},
                          {"rock.gr2", FALSE},  {"", FALSE},        {nullptr, FALSE}};
    for (const Case& c : cases)
        EXPECT_EQ(TheManager->CanImport(c.file), c.ok) << (c.file ? c.file : "null");
}

TEST(HostMaterials, LibraryKeepsMaterialsOnce) {
    MtlBaseLib lib;
    StdMat2* m = NewDefaultStdMat();
    EXPECT_EQ(lib.Add(m), 0);
    // Adding a material already there returns its existing index, so the count stays 1.
    EXPECT_EQ(lib.Add(m), 0);
    EXPECT_EQ(lib.Count(), 1);
    EXPECT_EQ(lib.Add(nullptr), -1);
    // m is dangling after this line and must not be used or deleted again.
    lib.Remove(m); // its last user: deleted
    EXPECT_EQ(lib.Count(), 0);
}
