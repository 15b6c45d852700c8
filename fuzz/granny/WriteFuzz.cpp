// The Granny writer's round trip: a skeleton and an animation made from the
// input's bytes (names, parents, transforms, keys, all unchecked), curves
// made from the keys, then written. What the writer takes must convert and
// read back with the same bones and tracks; what it refuses must leave no
// bytes. Anything else stops the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "granny/GR2Structures.h"
#include "granny/GR2Writer.h"
#include "runtime/granny2/GrannyConvert.h"

namespace {

// Hands out the fuzz input from the front, one value at a time. Once the bytes run out, byte()
// returns 0, so names come out empty, numbers come out as 0.0 and loop counts drawn from it become
// 0; a short input still yields a complete file description.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    float real() {
        // The four bytes are joined lowest first and reinterpreted as they are, so NaN, infinities
        // and denormals reach the writer too.
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= std::uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    std::string name() {
        std::string s;
        for (std::size_t k = byte() % 12; k > 0; --k)
            s += char('a' + byte() % 26);
        return s;
    }
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    NWN2::GR2WriteFile f;
    NWN2::GR2WriteSkeleton s;
    s.name = in.name();
    for (std::size_t b = in.byte() % 8; b > 0; --b) {
        NWN2::GR2WriteBone bone;
        bone.name = in.name();
        // Ranges from -2 to 253 while there are at most 7 bones, so roots, forward references, a
        // bone as its own parent and indices past the end all occur: byte 1 gives -1, byte 9 gives
        // 7.
        bone.parent = int(in.byte()) - 2;
        for (float& v : bone.transform.position)
            v = in.real();
        for (float& v : bone.transform.orientation)
            v = in.real();
        bone.transform.SetFlagsFromValues();
        bone.inverseWorld[12] = in.real();
        s.bones.push_back(bone);
    }
    f.skeletons.push_back(s);
    NWN2::GR2WriteAnimation a;
    a.name = in.name();
    a.trackGroupName = s.name;
    a.duration = in.real();
    a.timeStep = 1.0f / 30;
    for (std::size_t t = in.byte() % 4; t > 0; --t) {
        NWN2::GR2WriteTrack track;
        track.name = in.name();
        std::vector<float> times, values, quats;
        // Up to 15 keys, each adding one time, three position values and four quaternion values,
        // so the arrays stay in step. The times are neither sorted nor made distinct.
        for (std::size_t k = in.byte() % 16; k > 0; --k) {
            times.push_back(in.real());
            for (int c = 0; c < 3; ++c)
                values.push_back(in.real());
            for (int c = 0; c < 4; ++c)
                quats.push_back(in.real());
        }
        track.position = NWN2::CurveFromKeys(times, values, 3, 1e-3f, nullptr);
        track.orientation = NWN2::CurveFromKeys(times, quats, 4, 1e-4f, nullptr);
        track.scaleShear.dimension = 9;
        a.tracks.push_back(track);
    }
    f.animations.push_back(a);

    // Starts with one byte so that the empty check after a refusal shows the writer cleared the
    // buffer, not that it was never filled.
    std::vector<std::uint8_t> bytes{1};
    if (!NWN2::EncodeGR2File(f, bytes)) {
        Check(bytes.empty());
        return 0;
    }
    std::vector<std::uint8_t> image;
    Check(tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image).Ok());
    FileStream stream;
    stream.OpenMemory(image.data(), image.size());
    NWN2::FileInfo back;
    Check(NWN2::ReadFileInfo(stream, back).Ok());
    // The counts are checked before the loop below indexes the bones read back; && keeps
    // Skeletons[0] from being touched when there is no skeleton.
    Check(back.Skeletons.size() == 1 && back.Skeletons[0]->Bones.size() == s.bones.size());
    for (std::size_t i = 0; i < s.bones.size(); ++i) {
        Check(back.Skeletons[0]->Bones[i].Name.c_str() == s.bones[i].name);
        Check(back.Skeletons[0]->Bones[i].ParentIndex == s.bones[i].parent);
    }
    Check(back.Animations.size() == 1 && back.TrackGroups.size() == 1);
    // Only the number of tracks is compared; key values are not.
    Check(back.TrackGroups[0]->TransformTracks.size() == a.tracks.size());
    return 0;
}
