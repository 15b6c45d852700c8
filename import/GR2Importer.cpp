// Skeleton import: the Granny runtime's conversion into a private raw file,
// the bone nodes (CreateBones), their MDB order (MatchBones), the skeleton's
// text files, the two entry points (Run, LoadArchiveSkeleton with its
// loose-file core LoadSkeletonFile) and the node transform setting.
#include "import/GR2Importer.h"

#include "format/FileStream.h"
#include "format/FormatText.h"
#include "format/NodeTags.h"
#include "granny/GR2Limits.h"
#include "granny/GR2Structures.h"
#include "granny/GrannyRuntime.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "common/UnzipEntry.h"
#include "host/UI.h"
#include "import/ImportContext.h"
#include "import/SkeletonLookup.h"
#include "platform/TempFile.h"

#include <sys/stat.h>
#include <unistd.h>
#include "common/Environment.h"
#include "common/ParamBlocks.h"
#include "common/WildcardMatch.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

namespace tp = tarnwick::platform;

namespace {

// A user property on bones made below a scaled root matrix: the factor from
// the Granny file's units to the scene's. An animation keyed later on these
// bones scales its positions by it, so that a skeleton loaded for a model
// (in metres) and an animation file (in the art tool's units) fit.
constexpr const char* kUnitScaleProp = "GR2UnitScale";

::Quat ToHost(const NWN2::Quat& q) { return ::Quat(q.x, q.y, q.z, q.w); }
::Point3 ToHost(const NWN2::Point3& p) { return ::Point3(p.x, p.y, p.z); }

// The pieces of an importer parameter split at ";".
std::vector<std::string> ParameterList(ParamID id) {
    IParamBlock2* params = ImportParamBlockDesc().ClassParams();
    const char* text = params ? params->GetStr(id, 0) : nullptr;
    return SplitList(text ? text : "", ";", true);
}

NWN2::GR2ImportContext BuildContext(Interface* ip, NWN2::GrannyRuntime& runtime, const EnvironmentTable& environment) {
    // The runtime first: without it nothing else is touched.
    runtime = NWN2::LoadGrannyRuntime(NWN2::Granny2Location(environment));
    NWN2::GR2ImportContext context;
    context.clearAnimation = true;
    context.boneMatch = ParameterList(ImportParam::boneMatch);
    context.faceBoneMatch = ParameterList(ImportParam::faceBoneMatch);
    context.maxInterface = ip ? ip : GetCOREInterface();
    return context;
}

// Reads all of the file open at `fd` from its start. False, with `error`
// set, when it cannot be read or is larger than a raw image may be.
bool ReadWholeFile(int fd, std::vector<unsigned char>& bytes, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        error = "the converted file cannot be read";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > NWN2::kMaxGR2RawFileSize) {
        error = FormatStdText("the converted file is too large (%lld bytes)", static_cast<long long>(st.st_size));
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A file cut short after its size was taken reads as what it holds.
    bytes.resize(done);
    return true;
}

// Converts `source` into a new private raw file (removed by `guard`) and
// reads it into `file`. `converted` is false when the conversion failed,
// `read` when the read did; `error` says why (the read's kind and place).
struct ConvertResult {
    bool converted = false;
    bool read = false;
    std::string error;
    tarnwick::Error cause; // the kind and place of `error`
};

// Parses the raw image `image` of `source` into `file`; `read` says
// whether it could be, `error` why not.
ConvertResult ReadImage(const std::vector<unsigned char>& image, const std::string& source, NWN2::FileInfo& file,
                        NWN2::GR2ReadMode mode) {
    ConvertResult r;
    r.converted = true;
    // Named after the user's file: a failure's place is a byte of its
    // converted image.
    const std::string imageName = source + " (converted)";
    FileStream s;
    s.OpenMemory(image.data(), image.size(), imageName.c_str());
    const tarnwick::Error read = NWN2::ReadFileInfo(s, file, mode);
    r.read = read.Ok();
    if (!r.read) {
        r.error = read.Describe();
        r.cause = read;
    }
    s.Close();
    return r;
}

// Converts `source` and parses its image into `file` as `mode` says; the
// image is left in `image` for a later read.
ConvertResult ConvertAndRead(const NWN2::GrannyRuntime& runtime, const std::string& source, NWN2::FileInfo& file,
                             NWN2::GR2ReadMode mode, std::vector<unsigned char>& image) {
    ConvertResult r;
    // The raw image goes to a file with no name in any folder, reached
    // through its descriptor alone: the runtime reopens its output by name,
    // and nothing planted in the temporary folder can take its place.
    tp::AnonymousFile raw;
    if (!raw.Valid())
        throw std::runtime_error(raw.Error());
    if (const tarnwick::Error converted = NWN2::ConvertGrannyFile(runtime, source, raw.Path()); !converted) {
        r.error = converted.Describe();
        r.cause = converted;
        return r;
    }
    // The image is read into memory in one go and parsed from there: the
    // reader follows every reference with a seek, which on a file stream
    // refills its buffer each time it leaves it.
    if (!ReadWholeFile(raw.Descriptor(), image, r.error)) {
        tarnwick::ErrorPlace place;
        place.file = source;
        r.cause = tarnwick::Error(tarnwick::ErrorKind::SystemError, r.error, std::move(place));
        return r;
    }
    return ReadImage(image, source, file, mode);
}

ConvertResult ConvertAndRead(const NWN2::GrannyRuntime& runtime, const std::string& source, NWN2::FileInfo& file) {
    std::vector<unsigned char> image;
    return ConvertAndRead(runtime, source, file, NWN2::GR2ReadMode::Full, image);
}

std::string ProcessError(const std::string& name, const std::string& why) {
    std::string message = FormatStdText("Unable to process file: %s", name.c_str());
    if (!why.empty())
        message += "\n" + why;
    return message;
}

// A skeleton with more bones than the import makes nodes of is refused
// before any node is made, naming the skeleton.
void CheckBoneCount(const NWN2::FileInfo& file, const std::string& name) {
    for (const auto& skeleton : file.Skeletons)
        if (skeleton && skeleton->Bones.size() > NWN2::kMaxGR2Bones) {
            tarnwick::ErrorPlace place;
            place.file = name;
            place.node = skeleton->Name.c_str();
            place.field = "Bones";
            const tarnwick::Error error(
                tarnwick::ErrorKind::TooLarge,
                FormatStdText("the skeleton holds %zu bones, more than the %zu a skeleton may hold",
                              skeleton->Bones.size(), NWN2::kMaxGR2Bones),
                std::move(place));
            throw tarnwick::RunError(ProcessError(name, error.Describe()), error);
        }
}

// The curves of the file's animations that give no keys because this
// reader has no class for their format, one line each ("animation "walk",
// track "Ribcage": orientation curve of format 7"), at most kMaxListed and
// a count of the rest.
std::string UnknownCurves(const NWN2::FileInfo& file) {
    constexpr std::size_t kMaxListed = 20;
    std::string lines;
    std::size_t found = 0;
    for (const auto& a : file.Animations) {
        if (!a)
            continue;
        for (const auto& g : a->TrackGroups) {
            if (!g)
                continue;
            for (const NWN2::TransformTrack& t : g->TransformTracks) {
                const std::pair<const char*, const NWN2::CurveData*> curves[] = {
                    {"position", t.PositionCurve.get()},
                    {"orientation", t.OrientationCurve.get()},
                    {"scale-shear", t.ScaleShearCurve.get()}};
                for (const auto& [what, curve] : curves) {
                    if (!curve || curve->unknownFormat < 0)
                        continue;
                    if (found++ < kMaxListed)
                        lines += FormatStdText("\n  animation \"%s\", track \"%s\": %s curve of format %d",
                                               a->Name.c_str(), t.Name.c_str(), what, curve->unknownFormat);
                }
            }
        }
    }
    if (found > kMaxListed)
        lines += FormatStdText("\n  and %zu more", found - kMaxListed);
    return lines;
}

// The first node of each name in depth-first order.
using NodeNames = std::unordered_map<std::string, INode*>;
NodeNames IndexNodes(Interface* ip) {
    NodeNames names;
    Scene& scene = ip->GetScene();
    for (INode* n : scene.AllNodes())
        names.emplace(n->GetName(), n);
    return names;
}

INode* CallCreateBone(const Point3& start, const Point3& end, const Point3& zAxis) {
    FPInterface* boneSys = GetCOREInterface(BONESYS_INTERFACE);
    if (!boneSys)
        return nullptr;
    FunctionID fn = boneSys->GetDesc()->FindFn("createBone");
    FPParams params{FPValue::Point(start), FPValue::Point(end), FPValue::Point(zAxis)};
    FPValue result;
    if (boneSys->Invoke(fn, result, &params) != FPS_OK)
        return nullptr;
    return result.BaseType() == TYPE_INODE ? result.n : nullptr;
}

bool IsAbsent(float v) { return v == kAbsentValue; }

// The core of the node transform setting, on transform controller c.
void SetTransformCore(Control* c, Point3 position, Quat rotation, Point3 scale, int mask, TimeValue t) {
    if (IsAbsent(position.x))
        mask &= ~kSetPosition;
    if (IsAbsent(rotation.w))
        mask &= ~kSetRotation;
    if (IsAbsent(scale.x))
        mask &= ~kSetScale;
    if (mask & kSetScale) {
        if (Control* s = c->GetScaleController()) {
            ScaleValue v(scale);
            s->SetValue(t, &v, 1, CTRL_ABSOLUTE);
        }
    }
    if (mask & kSetRotation) {
        if (Control* r = c->GetRotationController())
            r->SetValue(t, &rotation, 1, CTRL_ABSOLUTE);
    }
    if (mask & kSetPosition) {
        if (Control* p = c->GetPositionController())
            p->SetValue(t, &position, 1, CTRL_ABSOLUTE);
    }
}

} // namespace

INode* CreateLooseBone(Interface* ip, const char* name, float length) {
    ip = ip ? ip : GetCOREInterface();
    INode* node = nullptr;
    {
        ScopedActiveScene active(ip->GetScene());
        node = CallCreateBone(::Point3(0, 0, 0), ::Point3(length, 0, 0), ::Point3(0, 0, 1));
    }
    if (!node)
        throw std::runtime_error(FormatStdText("Unable to create the bone %s", name));
    node->SetName(name);
    node->BoneAsLine(1);
    node->ShowBone(2);
    node->IgnoreExtents(1);
    node->SetSkinPose(node->GetLocalTM(0));
    return node;
}

void SetNodeTransform(INode* node, const Point3& position, const Quat& rotation, float scale, int mask, TimeValue t) {
    Control* c = node ? node->GetTMController() : nullptr;
    if (!c)
        return;
    const Class_ID id = c->ClassID();
    if (id == BIPSLAVE_CONTROL_CLASS_ID || id == BIPBODY_CONTROL_CLASS_ID || id == FOOTPRINT_CLASS_ID) {
        auto* bone = static_cast<IBoneTransformControl*>(c->GetInterface(I_BONE_CTRL));
        if (!bone)
            return;
        if (IsAbsent(position.x))
            mask &= ~kSetPosition;
        if (IsAbsent(rotation.w))
            mask &= ~kSetRotation;
        if (IsAbsent(scale))
            mask &= ~kSetScale;
        if (mask & kSetScale)
            bone->SetScale(ScaleValue(Point3(scale, scale, scale)), t, node);
        if (mask & kSetRotation)
            bone->SetRotation(rotation, t, node);
        if (mask & kSetPosition)
            bone->SetPosition(position, t, node);
        return;
    }
    SetTransformCore(c, position, rotation, Point3(scale, scale, scale), mask, t);
}

void SetNodeTransform(INode* node, const Matrix3& m, int mask, TimeValue t) {
    Control* c = node ? node->GetTMController() : nullptr;
    if (!c)
        return;
    // The diagonal of M x M^-1: (1, 1, 1) up to rounding.
    Matrix3 unit = m * Inverse(m);
    Point3 scale(unit[0][0], unit[1][1], unit[2][2]);
    SetTransformCore(c, m.GetTrans(), Quat(m), scale, mask, t);
}

namespace NWN2 {

std::vector<int> EffectiveParents(const Skeleton& skeleton) {
    const int n = static_cast<int>(skeleton.Bones.size());
    std::vector<int> parent(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        int p = skeleton.Bones[static_cast<std::size_t>(i)].ParentIndex;
        parent[static_cast<std::size_t>(i)] = p >= 0 && p < n && p != i ? p : -1;
    }
    // Walk each chain once: 0 not seen, 1 on the current walk, 2 done. A
    // link to a bone on the current walk closes a cycle; that link goes.
    std::vector<char> state(static_cast<std::size_t>(n), 0);
    std::vector<int> walk;
    for (int i = 0; i < n; ++i) {
        int b = i;
        walk.clear();
        while (b >= 0 && state[static_cast<std::size_t>(b)] == 0) {
            state[static_cast<std::size_t>(b)] = 1;
            walk.push_back(b);
            int p = parent[static_cast<std::size_t>(b)];
            if (p >= 0 && state[static_cast<std::size_t>(p)] == 1) {
                parent[static_cast<std::size_t>(b)] = -1;
                break;
            }
            b = p;
        }
        for (int w : walk)
            state[static_cast<std::size_t>(w)] = 2;
    }
    return parent;
}

namespace {

// Off-diagonal terms of a scale-shear this close to 0 are rounding (the
// game's files hold some of 1e-8 in scales that are plainly uniform).
constexpr float kShearRounding = 1e-6f;

bool HasShear(const RHMatrix3& s) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c && !(std::fabs(s.m[r][c]) <= kShearRounding))
                return true;
    return false;
}

} // namespace

bool HasScaleShear(const granny_transform& t) {
    for (int r = 0; r < 3; ++r)
        if (!(std::fabs(t.Scale.m[r][r] - 1.0f) <= kShearRounding))
            return true;
    return HasShear(t.Scale);
}

::Matrix3 BoneLocal(const granny_transform& t) {
    // Scale-shear first, then the rotation, then the translation.
    ::Matrix3 local;
    local.SetRotate(ToHost(t.Rotation).Inverse());
    local.SetTrans(ToHost(t.Origin));
    ::Matrix3 scale = ScaleMatrix(::Point3(t.Scale.m[0][0], t.Scale.m[1][1], t.Scale.m[2][2]));
    // Granny's matrix turns column vectors: the host's rows are its columns.
    if (HasShear(t.Scale))
        for (int r = 0; r < 3; ++r)
            scale.SetRow(r, ::Point3(t.Scale.m[0][r], t.Scale.m[1][r], t.Scale.m[2][r]));
    return scale * local;
}

std::vector<::Matrix3> BoneWorldTransforms(const Skeleton& skeleton, const ::Matrix3& rootMatrix) {
    const std::vector<int> parent = EffectiveParents(skeleton);
    const std::size_t n = parent.size();
    std::vector<::Matrix3> world(n);
    std::vector<char> done(n, 0);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
        // The bone and its ancestors not computed yet, then from the top down.
        chain.clear();
        for (int b = static_cast<int>(i); b >= 0 && !done[static_cast<std::size_t>(b)];
             b = parent[static_cast<std::size_t>(b)])
            chain.push_back(static_cast<std::size_t>(b));
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            int p = parent[*it];
            world[*it] =
                BoneLocal(skeleton.Bones[*it].Transform) * (p >= 0 ? world[static_cast<std::size_t>(p)] : rootMatrix);
            done[*it] = 1;
        }
    }
    return world;
}

namespace {

float BoneSize(const ::Point3& own, const ::Point3& parent) {
    float size = (parent - own).Length() / 4.0f;
    return std::clamp(size, 0.5f, 3.0f);
}

// The unit factor of the root matrix (its x axis' length).
float RootScale(const ::Matrix3& m) { return m.GetRow(0).Length(); }

// The bone's rest as the file holds it, each number exactly (the shortest
// text that reads back as the same float).
std::string RestText(const granny_transform& t) {
    char text[16 * 20];
    char* at = text;
    char* const end = text + sizeof text;
    auto add = [&](float v) {
        if (at != text)
            *at++ = ' ';
        at = std::to_chars(at, end, v + 0.0f).ptr;
    };
    for (float v : {t.Origin.x, t.Origin.y, t.Origin.z, t.Rotation.x, t.Rotation.y, t.Rotation.z, t.Rotation.w})
        add(v);
    for (const auto& row : t.Scale.m)
        for (float v : row)
            add(v);
    return std::string(text, at);
}

// A bone this import would make is already in the scene (an earlier file's
// skeleton): it must be the same skeleton's. One made by a skeleton import
// (it has "GR2BoneIndex") below another parent means two different
// skeletons of one name: their bones would mix. (The game's files of one
// creature hold its skeleton in other poses and bone orders: that is the
// same skeleton.)
void CheckSameBone(const GR2ImportContext& context, const Skeleton& skeleton, std::size_t i, INode* node,
                   const std::vector<int>& parent) {
    int index = -1;
    if (!node->GetUserPropInt(Tags::GR2BoneIndex, index))
        return;
    const int p = parent[i];
    const char* wantedParent = p >= 0 ? skeleton.Bones[static_cast<std::size_t>(p)].Name.c_str() : nullptr;
    INode* up = node->GetParentNode();
    const bool sameParent = wantedParent ? up && !up->IsRootNode() && std::strcmp(up->GetName(), wantedParent) == 0
                                         : !up || up->IsRootNode();
    if (sameParent)
        return;
    throw std::runtime_error(FormatStdText(
        "%s: its skeleton %s is not the skeleton of that name already in the scene (its bone %s hangs below %s "
        "there, below %s here). Import the files of one skeleton only into a scene, or rename one of the "
        "skeletons.",
        context.sourceName.c_str(), skeleton.Name.c_str(), node->GetName(),
        up && !up->IsRootNode() ? up->GetName() : "the scene's root",
        wantedParent ? wantedParent : "the scene's root"));
}

} // namespace

std::vector<INode*> CreateBones(GR2ImportContext& context, const Skeleton& skeleton) {
    const std::size_t n = skeleton.Bones.size();
    std::vector<INode*> table(n, nullptr);
    const std::vector<int> parent = EffectiveParents(skeleton);
    const std::vector<::Matrix3> world = BoneWorldTransforms(skeleton, context.rootMatrix);
    // Bones with a scale-shear of their own or below one: their nodes carry
    // the file's scale-shear (an attachment point scaled to its model), the
    // others have none, as a bone made by the bone system has none.
    std::vector<char> scaled(n, 0), known(n, 0);
    std::vector<std::size_t> up;
    for (std::size_t i = 0; i < n; ++i) {
        // The bone and its ancestors not known yet, then from the top down.
        up.clear();
        for (int b = static_cast<int>(i); b >= 0 && !known[static_cast<std::size_t>(b)];
             b = parent[static_cast<std::size_t>(b)])
            up.push_back(static_cast<std::size_t>(b));
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
            const int p = parent[*it];
            scaled[*it] =
                HasScaleShear(skeleton.Bones[*it].Transform) || (p >= 0 && scaled[static_cast<std::size_t>(p)]);
            known[*it] = 1;
        }
    }
    NodeNames names = IndexNodes(context.maxInterface);
    // The bone-creation interface works on the active scene: make it the
    // scene being imported into.
    ScopedActiveScene active(context.maxInterface->GetScene());
    const float unitScale = RootScale(context.rootMatrix);
    // The world transform of each bone's node, once it is known: set when
    // the node is made, or asked of a node the scene already held. Linking a
    // bone below its parent with these needs no walk up the parents (a chain
    // of n bones would cost n^2 node steps).
    std::vector<::Matrix3> nodeWorld(n);
    std::vector<char> nodeWorldKnown(n, 0);
    auto worldOfNode = [&](std::size_t b) -> const ::Matrix3& {
        if (!nodeWorldKnown[b]) {
            nodeWorld[b] = table[b]->GetNodeTM(0);
            nodeWorldKnown[b] = 1;
        }
        return nodeWorld[b];
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Bone& bone = skeleton.Bones[i];
        if (auto found = names.find(bone.Name.c_str()); found != names.end()) {
            CheckSameBone(context, skeleton, i, found->second, parent);
            table[i] = found->second;
            continue;
        }
        const int p = parent[i];
        const ::Point3 own = world[i].GetTrans();
        const ::Point3 end = p >= 0 ? world[static_cast<std::size_t>(p)].GetTrans() : ::Point3();
        const ::Quat rotation(world[i]);
        INode* node = CallCreateBone(own, end, ::Point3(0, 0, 1));
        if (!node)
            throw std::runtime_error(FormatStdText("Unable to create the bone %s", bone.Name.c_str()));
        node->SetName(bone.Name.c_str());
        const float size = BoneSize(own, end);
        if (Object* obj = node->GetObjectRef()) {
            SetScriptProperty(obj, "width", FPValue::Float(size));
            SetScriptProperty(obj, "height", FPValue::Float(size));
        }
        node->BoneAsLine(1);
        node->ShowBone(2);
        node->IgnoreExtents(1);
        node->SetUserPropInt(Tags::GR2BoneIndex, static_cast<int>(i));
        node->SetUserPropString(Tags::GR2Rest, RestText(bone.Transform).c_str());
        if (std::fabs(unitScale - 1.0f) > 1e-6f)
            node->SetUserPropFloat(kUnitScaleProp, unitScale);
        const bool linked = p >= 0 && table[static_cast<std::size_t>(p)];
        // The rest of a scaled bone: the file's local transform below its
        // parent (in the scene's units), or its world one below the scene's
        // root with the root matrix's unit scale taken out, as it is out of
        // every bone.
        ::Matrix3 scaledRest;
        if (scaled[i]) {
            scaledRest = world[i];
            for (int r = 0; r < 3; ++r)
                scaledRest.SetRow(r, world[i].GetRow(r) / unitScale);
            if (linked) {
                scaledRest = BoneLocal(bone.Transform);
                scaledRest.SetTrans(scaledRest.GetTrans() * unitScale);
            }
        }
        if (scaled[i] && !linked) {
            if (Control* c = node->GetTMController())
                c->SetValue(0, &scaledRest, 1, CTRL_ABSOLUTE);
        } else {
            SetNodeTransform(node, own, rotation, 1.0f, kSetPosition | kSetRotation, 0);
        }
        // The new node hangs below the scene's root: its local transform is
        // its world transform.
        nodeWorld[i] = node->GetNodeTM(0);
        nodeWorldKnown[i] = 1;
        if (linked) {
            // Linked where it stands: the local transform is the world one
            // carried into the parent's frame.
            ::Matrix3 local = scaled[i] ? scaledRest : nodeWorld[i] * Inverse(worldOfNode(static_cast<std::size_t>(p)));
            table[static_cast<std::size_t>(p)]->AttachChild(node, 0);
            if (Control* c = node->GetTMController())
                c->SetValue(0, &local, 1, CTRL_ABSOLUTE);
            // Below a scaled parent the world is the parent's scale on top.
            if (scaled[i])
                nodeWorldKnown[i] = 0;
        }
        // The bone's rest, which animations keyed on it later leave as it
        // is. A shear, which the node's scale cannot hold, is kept there.
        node->SetSkinPose(scaled[i] ? scaledRest : node->GetLocalTM(0));
        table[i] = node;
        names.emplace(bone.Name.c_str(), node);
    }
    return table;
}

std::vector<INode*> MatchBones(GR2ImportContext& context) {
    std::vector<INode*> out;
    if (!context.file || context.file->Skeletons.size() != 1 || !context.file->Skeletons[0])
        return out;
    const std::vector<INode*> table = CreateBones(context, *context.file->Skeletons[0]);
    auto append = [&out](INode* node) {
        if (node)
            node->SetUserPropInt(Tags::MDBBoneIndex, static_cast<int>(out.size()));
        out.push_back(node);
    };
    // One group per distinct pattern text.
    std::vector<std::string> patterns;
    for (const auto& p : context.boneMatch)
        if (std::find(patterns.begin(), patterns.end(), p) == patterns.end())
            patterns.push_back(p);
    std::vector<std::vector<INode*>> groups(patterns.size());
    for (INode* node : table) {
        const char* name = node ? node->GetName() : "";
        bool matched = false;
        for (std::size_t g = 0; g < patterns.size(); ++g)
            if (WildcardMatch(patterns[g].c_str(), name)) {
                groups[g].push_back(node);
                matched = true;
            }
        if (!matched)
            append(node);
    }
    for (const auto& p : context.boneMatch) {
        auto g = static_cast<std::size_t>(std::find(patterns.begin(), patterns.end(), p) - patterns.begin());
        for (INode* node : groups[g])
            append(node);
    }
    if (context.reorderFaceBones) {
        std::size_t front = 0;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const char* name = out[k] ? out[k]->GetName() : "";
            bool face = std::any_of(context.faceBoneMatch.begin(), context.faceBoneMatch.end(),
                                    [name](const std::string& f) { return WildcardMatch(f.c_str(), name); });
            if (!face)
                continue;
            std::swap(out[k], out[front]);
            if (out[front])
                out[front]->SetUserPropInt(Tags::MDBBoneIndex, static_cast<int>(front));
            if (out[k])
                out[k]->SetUserPropInt(Tags::MDBBoneIndex, static_cast<int>(k));
            ++front;
        }
    }
    return out;
}

std::vector<std::string> WriteSkeletonFiles(const Skeleton& skeleton, const std::string& sourcePath) {
    std::vector<std::string> skipped;
    auto line = [](std::string& out, const char* format, auto... values) {
        char buffer[512];
        const int n = std::snprintf(buffer, sizeof buffer, format, values...);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n > 0) {
            std::string big(static_cast<std::size_t>(n) + 1, '\0');
            std::snprintf(big.data(), big.size(), format, values...);
            out.append(big.data(), static_cast<std::size_t>(n));
        }
    };
    std::string smd = "Version 1\nnodes\n";
    for (std::size_t i = 0; i < skeleton.Bones.size(); ++i)
        line(smd, "%d \"%s\" %d \n", static_cast<int>(i), skeleton.Bones[i].Name.c_str(),
             skeleton.Bones[i].ParentIndex);
    smd += "end \nskeleton \ntime 0\n";
    for (std::size_t j = 0; j < skeleton.Bones.size(); ++j) {
        const granny_transform& t = skeleton.Bones[j].Transform;
        float x = 0, y = 0, z = 0;
        ToHost(t.Rotation).Inverse().GetEuler(&x, &y, &z);
        line(smd, "%d %f %f %f %f %f %f \n", static_cast<int>(j), t.Origin.x, t.Origin.y, t.Origin.z, x, y, z);
    }
    smd += "end\n";
    std::string dat;
    for (const Bone& bone : skeleton.Bones)
        line(dat, "%s\n", bone.Name.c_str());
    // Each file whole or not at all: a failed write leaves an older one as
    // it was.
    for (const auto& [path, text] : {std::pair{sourcePath + ".smd", &smd}, std::pair{sourcePath + ".dat", &dat}})
        if (!tp::WriteFileAtomically(path, *text))
            skipped.push_back(path);
    return skipped;
}

} // namespace NWN2

GR2Importer::GR2Importer(const char* nameOrPath, ImpInterface* imp, Interface* ip, BOOL suppress) {
    Initialise(nameOrPath, imp, ip, suppress);
}

namespace {

// (p + Origin) x c, with c = 1 / 100: the game's skeletons are in
// centimetres whatever their UnitsPerMeter says. 3ds Max writes its inch
// default (39.37) into files whose bones are in centimetres; the meshes of
// the same models, in metres, lie on their bones only at 1 / 100.
::Matrix3 GameRootMatrix(const NWN2::FileInfo& file) {
    const NWN2::ArtToolInfo* art = file.artInfo.get();
    const float c = 0.01f;
    ::Point3 origin;
    if (art && std::isfinite(art->Origin.x) && std::isfinite(art->Origin.y) && std::isfinite(art->Origin.z))
        origin = ToHost(art->Origin);
    return TransMatrix(origin) * ScaleMatrix(::Point3(c, c, c));
}

// The names of the nodes the file's animations key.
std::vector<std::string> TrackNames(const NWN2::FileInfo& file) {
    std::vector<std::string> names;
    for (const auto& a : file.Animations)
        for (const auto& g : a ? a->TrackGroups : decltype(a->TrackGroups){})
            if (g)
                for (const NWN2::TransformTrack& t : g->TransformTracks)
                    names.emplace_back(t.Name.c_str());
    return names;
}

// Whether a node of any of these names is in the scene.
bool AnyNode(Interface* ip, const std::vector<std::string>& names) {
    const NodeNames nodes = IndexNodes(ip);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return nodes.count(n) != 0; });
}

// The skeleton names the file's animations are made for, in order: their
// track groups' names (the model's, which is its skeleton's), then the
// animation file's name cut at each "_" from the end ("c_name" for
// "c_name_una_walk", which the game keeps as c_name_skel.gr2 beside it).
std::vector<std::string> SkeletonNamesFor(const NWN2::FileInfo& file, const std::string& path) {
    std::vector<std::string> names;
    auto add = [&names](const std::string& n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    };
    for (const auto& a : file.Animations)
        for (const auto& g : a ? a->TrackGroups : decltype(a->TrackGroups){})
            if (g)
                add(g->Name.c_str());
    std::string stem = std::filesystem::path(path).stem().string();
    for (auto cut = stem.rfind('_'); cut != std::string::npos && cut > 0; cut = stem.rfind('_')) {
        stem.resize(cut);
        add(stem);
    }
    return names;
}

// A skeleton of the file's own whose bones the tracks key (files carry
// several: the body's, IK chains, helpers): the one with most; null when
// none has such a bone.
const NWN2::Skeleton* OwnAnimatedSkeleton(const NWN2::FileInfo& file, const std::vector<std::string>& tracks) {
    const NWN2::Skeleton* best = nullptr;
    std::size_t most = 0;
    for (const auto& skeleton : file.Skeletons) {
        if (!skeleton)
            continue;
        std::size_t keyed = 0;
        for (const NWN2::Bone& bone : skeleton->Bones)
            keyed += std::find(tracks.begin(), tracks.end(), bone.Name.c_str()) != tracks.end() ? 1 : 0;
        if (keyed > most) {
            best = skeleton.get();
            most = keyed;
        }
    }
    return best;
}

// Whether the file's animations have to look their skeleton up elsewhere
// (FindAnimatedSkeleton's lookup, which skips the file when it finds
// none): their tracks key no node of the scene and no bone of the file.
bool NeedsSkeletonLookup(const NWN2::FileInfo& file, Interface* ip) {
    if (file.Animations.empty())
        return false;
    const std::vector<std::string> tracks = TrackNames(file);
    return !tracks.empty() && !AnyNode(ip, tracks) && !OwnAnimatedSkeleton(file, tracks);
}

} // namespace

void GR2Importer::FindAnimatedSkeleton(NWN2::GR2ImportContext& context) {
    const NWN2::FileInfo& file = *context.file;
    const std::vector<std::string> tracks = TrackNames(file);
    if (tracks.empty() || AnyNode(context.maxInterface, tracks))
        return;
    if (const NWN2::Skeleton* best = OwnAnimatedSkeleton(file, tracks)) {
        NWN2::CreateBones(context, *best);
        HostLog(LogKind::Info, FormatStdText("Skeleton %s for the animation %s: the file's own", best->Name.c_str(),
                                             sourcePath.c_str()));
        return;
    }
    // The skeleton of the animation's name: the host's choice, the game's
    // archives, loose files beside the animation and in GR2Path.
    ImportContext lookup(*this);
    const std::vector<std::string> names = SkeletonNamesFor(file, sourcePath);
    for (const std::string& name : names) {
        Tab<INode*> table;
        const std::optional<std::string> source = LoadSkeletonBones(lookup, name, kGR2BoneOrder, false, table);
        if (source && table.Count() > 0 && AnyNode(context.maxInterface, tracks)) {
            HostLog(LogKind::Info, FormatStdText("Skeleton %s for the animation %s: %s", name.c_str(),
                                                 sourcePath.c_str(), source->c_str()));
            return;
        }
        if (source && table.Count() > 0)
            throw std::runtime_error(
                FormatStdText("%s%s: its tracks key none of the bones of the skeleton %s (%s). Import the skeleton the "
                              "animation was made for first, or name it with --skeleton.",
                              kNoSkeletonForAnimation, sourcePath.c_str(), name.c_str(), source->c_str()));
    }
    std::string looked;
    for (const std::string& name : names)
        looked += (looked.empty() ? "" : ", ") + name + ".gr2, " + name + "_skel.gr2";
    throw std::runtime_error(FormatStdText(
        "%s%s: its tracks key bones that are neither in the scene nor in the file, and no skeleton was found (looked "
        "for %s beside it, in the GR2Path folders and the GR2Zip archives). Import its skeleton first, or name it "
        "with --skeleton.",
        kNoSkeletonForAnimation, sourcePath.c_str(), looked.c_str()));
}

bool GR2Importer::Run() {
    keepRootBoneAnimation_ = false;
    NWN2::GrannyRuntime runtime;
    NWN2::GR2ImportContext context = BuildContext(maxInterface, runtime, environment);
    // The file is first read without its curves' data: an animation whose
    // skeleton is nowhere to be found is told by its names alone, and is
    // refused without building keys that would be thrown away. The curves
    // are read from the same image once the import goes on.
    std::vector<unsigned char> image;
    NWN2::FileInfo outline;
    ConvertResult r = ConvertAndRead(runtime, sourcePath, outline, NWN2::GR2ReadMode::Names, image);
    if (!r.converted)
        throw tarnwick::RunError(ProcessError(sourcePath, r.error), r.cause);
    NWN2::FileInfo whole;
    // A read that failed is refused with its kind and place: what it left
    // (a skeleton cut short, an animation without the tracks that did not
    // fit) would be imported as if it were the file.
    auto readWhole = [&] {
        r = ReadImage(image, sourcePath, whole, NWN2::GR2ReadMode::Full);
        if (!r.read)
            throw tarnwick::RunError(ProcessError(sourcePath, r.error), r.cause);
        image = {};
    };
    // Only a file that goes to the skeleton lookup may be refused there;
    // every other one is read whole at once, before anything is made.
    const bool deferred = r.read && NeedsSkeletonLookup(outline, context.maxInterface);
    if (!deferred)
        readWhole();
    const NWN2::FileInfo& file = deferred ? outline : whole;
    CheckBoneCount(file, sourcePath);
    context.file = &file;
    context.sourceName = sourcePath;
    context.clipName = std::filesystem::path(sourcePath).stem().string();
    // In metres, as the skeleton of a model is (so that the two fit).
    context.rootMatrix = GameRootMatrix(file);

    if (!file.Skeletons.empty() && file.Skeletons[0]) {
        NWN2::MatchBones(context);
        // Beside the source (as the 3D application has it), or where the
        // host says.
        const std::string& side = maxInterface ? maxInterface->GetImportSideFolder() : std::string();
        if (side != Interface::kNoSideFiles) {
            const std::filesystem::path base =
                side.empty() ? std::filesystem::path(sourcePath)
                             : std::filesystem::path(side) / std::filesystem::path(sourcePath).filename();
            std::vector<std::string> skipped = NWN2::WriteSkeletonFiles(*file.Skeletons[0], base.string());
            for (const std::string& path : skipped)
                MessageBox(nullptr, FormatStdText("Unable to write file: %s", path.c_str()).c_str(), kGR2ImportCaption,
                           MB_OK | MB_ICONWARNING);
        }
    }
    if (const std::string unknown = UnknownCurves(file); !unknown.empty())
        MessageBox(nullptr,
                   FormatStdText("Curves of a format this importer does not read were skipped in %s:%s",
                                 sourcePath.c_str(), unknown.c_str())
                       .c_str(),
                   kGR2ImportCaption, MB_OK | MB_ICONWARNING);
    if (!file.Animations.empty()) {
        // The bones the animation keys, found before anything is asked.
        FindAnimatedSkeleton(context);
        if (deferred) {
            // A skeleton was found: now the keys. (The outline holds the
            // same skeletons and names, so what was made from it stands.)
            readWhole();
            context.file = &whole;
        }
        // The question names its file: a command imports several in turn.
        const std::string question =
            std::string(kRootBoneQuestion) + "\n" + std::filesystem::path(sourcePath).filename().string();
        int answer = MessageBox(maxInterface ? maxInterface->GetMAXHWnd() : nullptr, question.c_str(),
                                kGR2ImportCaption, MB_YESNO);
        if (answer == IDYES)
            keepRootBoneAnimation_ = true;
        NWN2::ImportAnimations(context, keepRootBoneAnimation_);
    }
    return true;
}

void GR2Importer::LoadSkeletonFile(const std::string& gr2Path, Tab<INode*>& nodeTable, int mode, bool faceMode,
                                   Tab<INode*>* boneOrder) {
    NWN2::GrannyRuntime runtime;
    NWN2::GR2ImportContext context = BuildContext(maxInterface, runtime, environment);
    context.reorderFaceBones = faceMode;
    NWN2::FileInfo file;
    ConvertResult r = ConvertAndRead(runtime, gr2Path, file);
    if (!r.converted || !r.read)
        throw tarnwick::RunError(ProcessError(sourcePath, r.error), r.cause);
    CheckBoneCount(file, sourcePath);
    context.file = &file;

    context.sourceName = sourcePath;
    context.rootMatrix = GameRootMatrix(file);

    std::vector<INode*> table;
    if (mode == kGR2MDBOrder) {
        table = NWN2::MatchBones(context);
        // The bones exist now: the bone order only looks them up by name.
        if (boneOrder && !table.empty())
            for (INode* node : NWN2::CreateBones(context, *file.Skeletons[0]))
                boneOrder->Append(node);
    } else if (!file.Skeletons.empty() && file.Skeletons[0]) {
        table = NWN2::CreateBones(context, *file.Skeletons[0]);
    }
    for (INode* node : table)
        nodeTable.Append(node);
}

bool GR2Importer::LoadArchiveSkeleton(const char* archivePath, Tab<INode*>& nodeTable, int mode, bool faceMode) {
    // The runtime is found before anything is extracted.
    NWN2::GrannyRuntime runtime = NWN2::LoadGrannyRuntime(NWN2::Granny2Location(environment));
    (void)runtime;
    // A private folder of its own for the extracted entry, so that two
    // imports at once never share a file.
    auto folder = tp::CreateTempFolder(tp::GetTempPath(), "gr2");
    if (!folder)
        throw std::runtime_error(
            FormatStdText("Unable to create a temporary folder in %s", tp::GetTempPath().string().c_str()));
    tp::TempPathGuard guard(*folder);
    std::filesystem::path name = std::filesystem::path(sourcePath).filename();
    name.replace_extension(".gr2");
    const std::filesystem::path gr2Path = *folder / name;
    // An entry of that name in a folder of the archive, else at its top
    // level (archives that mods ship often hold their files there).
    const std::string archive = archivePath ? archivePath : "";
    if (!UnzipEntry(archive, "*/" + name.string(), gr2Path.string()) &&
        !UnzipEntry(archive, name.string(), gr2Path.string()))
        return false;
    LoadSkeletonFile(gr2Path.string(), nodeTable, mode, faceMode);
    return true;
}
