// The raw reader on hostile images. A Granny file (the corpus seeds) is
// converted first, so mutations reach the reader both as damaged files that
// still convert and as arbitrary images; the tree read is then dumped and
// every transform track's curves are asked for their keys.
#include <cstdint>
#include <cstring>
#include <vector>

#include "granny/GR2Structures.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image;
    std::string error;
    if (size >= 16 && std::memcmp(data, tarnwick::granny2::kGrannyMagic32LE, 16) == 0) {
        if (!Passed(tarnwick::granny2::ConvertToRaw(data, size, image), error))
            return 0;
    } else {
        image.assign(data, data + size);
    }
    FileStream s;
    s.OpenMemory(image.data(), image.size());
    NWN2::FileInfo file;
    const tarnwick::Error read = NWN2::ReadFileInfo(s, file);
    if (!read)
        (void)read.Describe();

    std::string text;
    DumpWriter w(text);
    NWN2::DumpFileInfo(w, file);

    std::vector<float> knots;
    std::vector<NWN2::Point3> points;
    std::vector<NWN2::Quat> quats;
    std::vector<NWN2::Matrix3> matrices;
    for (const auto& animation : file.Animations)
        for (const auto& group : animation->TrackGroups)
            for (const auto& track : group->TransformTracks)
                for (const NWN2::CurveData* c :
                     {track.PositionCurve.get(), track.OrientationCurve.get(), track.ScaleShearCurve.get()}) {
                    c->knots(knots);
                    c->points(points);
                    c->quats(quats);
                    c->matrices(matrices);
                }
    return 0;
}
