// Animation samplers as glTF defines them: STEP keys hold their value up to
// the next key, CUBICSPLINE keys follow their Hermite curve between keys,
// and a key time or value that is not a finite number, or times that do
// not increase, refuse the scene naming the animation and the node.
#include "gltf/GltfScene.h"
#include "host/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tarnwick::gltf;

namespace {

// A joint "Bone" (under its skinned mesh) and one animation "wave" with a
// single translation channel of the given sampler.
Document Animated(const std::string& interpolation, std::vector<float> times, std::vector<float> values) {
    Document d;
    Accessor pos;
    pos.components = 3;
    pos.count = 3;
    pos.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Accessor idx;
    idx.componentType = kUnsignedInt;
    idx.count = 3;
    idx.ints = {0, 1, 2};
    Primitive p;
    p.attributes = {{"POSITION", d.addAccessor(pos)}};
    p.indices = d.addAccessor(idx);
    d.meshes.push_back({"tri", {p}, nullptr});
    Node mesh;
    mesh.name = "Mesh";
    mesh.mesh = 0;
    mesh.skin = 0;
    Node bone;
    bone.name = "Bone";
    d.nodes = {mesh, bone};
    d.sceneNodes = {0, 1};
    d.skins.push_back({"skin", {1}, -1, -1, nullptr});
    Accessor in;
    in.count = times.size();
    in.floats = std::move(times);
    Accessor out;
    out.components = 3;
    out.count = values.size() / 3;
    out.floats = std::move(values);
    Animation a;
    a.name = "wave";
    a.samplers.push_back({d.addAccessor(in), d.addAccessor(out), interpolation});
    a.channels.push_back({0, 1, "translation"});
    d.animations.push_back(a);
    return d;
}

// The clip's translation keys of the bone (host axes: glTF's x stays x).
std::vector<std::pair<TimeValue, Point3>> Keys(const Document& d) {
    Scene scene;
    IoResult made = DocumentToScene(d, scene, "wave.gltf");
    EXPECT_TRUE(made.ok()) << made.error;
    if (scene.AnimationClips().empty() || scene.AnimationClips()[0].tracks.empty())
        return {};
    return scene.AnimationClips()[0].tracks[0].position;
}

} // namespace

TEST(GltfSamplers, StepKeysHoldTheirValueUpToTheNextKey) {
    const auto keys = Keys(Animated("STEP", {0, 1, 2}, {0, 0, 0, 1, 0, 0, 3, 0, 0}));
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[1].first, TIME_TICKSPERSEC - 1);
    EXPECT_EQ(keys[1].second.x, 0.0f);
    EXPECT_EQ(keys[2].first, TIME_TICKSPERSEC);
    EXPECT_EQ(keys[2].second.x, 1.0f);
    EXPECT_EQ(keys[3].first, 2 * TIME_TICKSPERSEC - 1);
    EXPECT_EQ(keys[3].second.x, 1.0f);
    EXPECT_EQ(keys[4].second.x, 3.0f);
}

TEST(GltfSamplers, CubicSplinesAreFollowedBetweenKeys) {
    // x from 0 to 1 over a second, leaving with slope 3 and arriving with
    // slope 0: p(u) = 3u - 3u^2 + u^3 (keys as in-tangent, value, out-tangent).
    const auto keys = Keys(Animated("CUBICSPLINE", {0, 1}, {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    ASSERT_GT(keys.size(), 2u);
    EXPECT_EQ(keys.front().second.x, 0.0f);
    EXPECT_EQ(keys.back().second.x, 1.0f);
    for (const auto& [tick, p] : keys) {
        const double u = double(tick) / TIME_TICKSPERSEC;
        EXPECT_NEAR(p.x, 3 * u - 3 * u * u + u * u * u, 1e-5) << u;
    }
}

TEST(GltfSamplers, KeysThatCannotBePlayedRefuseTheScene) {
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        std::vector<float> times, values;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a time that is no number", {0, nan}, {0, 0, 0, 1, 0, 0}, "animation 'wave': a key time of node 'Bone'"},
        {"a value that is no number", {0, 1}, {0, 0, 0, nan, 0, 0}, "animation 'wave': a key of node 'Bone'"},
        {"times going back", {1, 0}, {0, 0, 0, 1, 0, 0}, "node 'Bone' are not in increasing order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        IoResult made = DocumentToScene(Animated("LINEAR", c.times, c.values), scene, "wave.gltf");
        EXPECT_FALSE(made.ok());
        EXPECT_NE(made.error.find(c.says), std::string::npos) << made.error;
        EXPECT_EQ(scene.NodeCount(), 0);
    }
}
