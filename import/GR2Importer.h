// The Granny (GR2) importer: skeletons become bone nodes, animations become
// keys on them.
//
// Two callers:
//  - the host's import of a .gr2 file (Run): the file's skeleton as a
//    hierarchy of bone nodes, the skeleton's text description (.smd and
//    .dat) beside the source file, and the file's animations keyed on the
//    bones (ImportAnimations);
//  - the MDB import, which needs the bone nodes of a model's skeleton
//    (LoadArchiveSkeleton from one of the game's zip archives, or
//    LoadSkeletonFile from a loose file): the table of the bone nodes, in
//    the skeleton's bone order or in MDB skinning order.
//
// Every file goes through the Granny runtime's GrannyConvertFileToRaw into
// a raw image in a private temporary file (always removed) and is read with
// the raw reader into a FileInfo.
//
// Safe on untrusted files: a parent index outside the bone array and parent
// links that form a cycle make the bone a root bone (placed below the root
// matrix, not linked); curves whose control lists are shorter than their
// knot lists are keyed only as far as both go; a file that fails to convert
// raises an error with the runtime's message.
#pragma once

#include "host/Point3.h"
#include "host/Tab.h"
#include "import/BaseImporter.h"

#include <string>
#include <vector>

class INode;

namespace NWN2 {
struct FileInfo;
struct Skeleton;
struct GR2ImportContext;
struct granny_transform;

// The configured location of the Granny runtime: "Granny2Loc" of the
// [Environment] section (empty when not set).
std::string Granny2Location(const EnvironmentTable& environment);
} // namespace NWN2

// Orders of the bone table LoadArchiveSkeleton and LoadSkeletonFile fill.
inline constexpr int kGR2BoneOrder = 0; // index = "GR2BoneIndex" (collision spheres)
inline constexpr int kGR2MDBOrder = 1;  // index = "MDBBoneIndex" (skinned meshes)

// The start of the message of an animation file whose skeleton is not
// found (a batch run counts such a file as skipped, not failed).
inline constexpr const char* kNoSkeletonForAnimation = "No skeleton for the animation ";

// The root-bone question of Run and its caption.
inline constexpr const char* kRootBoneQuestion = "Import RootBone Animation?";
inline constexpr const char* kGR2ImportCaption = "GR2 Import Plugin";

class GR2Importer : public BaseImporter {
public:
    // `nameOrPath`: the .gr2 path for Run; the skeleton's name (for example
    // "P_HHM_skel") for LoadArchiveSkeleton; any label for LoadSkeletonFile
    // (it names the skeleton in messages).
    GR2Importer(const char* nameOrPath, ImpInterface* imp, Interface* ip, BOOL suppressPrompts);

    // The .gr2 import. True; errors raise std::runtime_error with the
    // message the user sees.
    bool Run() override;

    // Extracts the first entry of the zip `archivePath` named
    // "*/<sourcePath's file name>.gr2" and loads its skeleton into
    // `nodeTable` (empty on entry) as LoadSkeletonFile does. False when the
    // archive holds no such entry (nothing else happened); true when the
    // skeleton was loaded. Every other failure raises std::runtime_error.
    bool LoadArchiveSkeleton(const char* archivePath, Tab<INode*>& nodeTable, int mode, bool faceMode);

    // Loads the skeleton of the Granny file `gr2Path` into `nodeTable`
    // (empty on entry). The bones are placed below a root matrix that moves
    // them by the art tool origin and scales them from the game's
    // centimetres to metres (1 / 100, whatever the file's UnitsPerMeter).
    // Bones this call creates below a root matrix that scales carry that
    // factor as the user property "GR2UnitScale", so that an animation
    // imported onto them later is keyed in the same units.
    // mode kGR2BoneOrder: the nodes in bone order (creating the bones of the
    // first skeleton); kGR2MDBOrder: the nodes in MDB order (the table stays
    // empty unless the file holds exactly one skeleton), with face bones
    // moved to the front when `faceMode`. Raises std::runtime_error
    // "Unable to process file: %s" (with sourcePath) when the file cannot be
    // converted or read. In kGR2MDBOrder, `boneOrder` (when given, empty on
    // entry) also receives the nodes in bone order, as kGR2BoneOrder gives
    // them, from the same read of the file; it stays empty when nodeTable
    // does.
    void LoadSkeletonFile(const std::string& gr2Path, Tab<INode*>& nodeTable, int mode, bool faceMode,
                          Tab<INode*>* boneOrder = nullptr);

    // The answer to the root-bone question of the last Run (true: "yes",
    // keep the keys of tracks named "GrannyRootBone").
    bool KeepRootBoneAnimation() const { return keepRootBoneAnimation_; }

private:
    // Before an animation file's keys: when its tracks key no node of the
    // scene, the bones of its skeleton are made, from a skeleton of the
    // file's own whose bones the tracks key, else from the skeleton of the
    // animation's name looked up as a model's is (the host's choice, the
    // game's archives, beside the file, GR2Path). Raises an error starting
    // with kNoSkeletonForAnimation when there is none.
    void FindAnimatedSkeleton(NWN2::GR2ImportContext& context);

    bool keepRootBoneAnimation_ = false;
};

// A new bone node of the host's bone system named `name`, at the scene's
// origin with no rotation, `length` long along its x axis, shown as the
// bones of a skeleton are. Raises std::runtime_error when the host makes
// none.
INode* CreateLooseBone(Interface* ip, const char* name, float length);

// Mask bits of SetNodeTransform.
inline constexpr int kSetPosition = 1;
inline constexpr int kSetRotation = 2;
inline constexpr int kSetScale = 4;
// A value component that marks "absent": the most negative float.
inline constexpr float kAbsentValue = -3.40282347e38f;

// The node transform setting. Node form: the position, the rotation and the
// uniform scale `scale` of the node's local transform at time t, each only
// when its mask bit is set and it is not marked absent (a position whose x,
// a rotation whose w, a scale equal to kAbsentValue). Nothing happens when
// the node has no transform controller.
void SetNodeTransform(INode* node, const Point3& position, const Quat& rotation, float scale, int mask, TimeValue t);
// Matrix form: position, rotation and scale taken from M.
void SetNodeTransform(INode* node, const Matrix3& m, int mask, TimeValue t);

namespace NWN2 {

// What one import call works with (built for each Run and each skeleton
// load): the options, the root matrix and the file's tree.
struct GR2ImportContext {
    bool reorderFaceBones = false;
    bool clearAnimation = true;
    std::vector<std::string> boneMatch;     // "boneMatch" split at ";"
    std::vector<std::string> faceBoneMatch; // "faceBoneMatch" split at ";"
    ::Matrix3 rootMatrix;                   // above every root bone
    // Factor from the file's units to those of the scene's bones, applied
    // to keyed positions (1 unless the bones were made in other units).
    float positionScale = 1.0f;
    Interface* maxInterface = nullptr;
    const FileInfo* file = nullptr;
    // The file being read, as messages name it.
    std::string sourceName;
    // The name of the file's animation clips: the game knows an animation
    // by its file's name (without folder or extension). Empty: the name
    // inside the file.
    std::string clipName;
};

// One bone node per bone of `skeleton` (entry i for bone i): an existing
// node of the bone's name is used as it is, otherwise a bone is created,
// placed at the bone's world transform and linked to its parent's node when
// that already exists.
std::vector<INode*> CreateBones(GR2ImportContext& context, const Skeleton& skeleton);
// The bone nodes of the file's only skeleton in MDB order, each tagged with
// its position as "MDBBoneIndex"; empty unless the file has exactly one
// skeleton.
std::vector<INode*> MatchBones(GR2ImportContext& context);
// A bone's local transform in the file's units: its scale-shear, then its
// rotation, then its translation (p x M).
::Matrix3 BoneLocal(const granny_transform& t);
// Whether a transform's scale-shear is other than the identity (beyond the
// rounding the game's files hold).
bool HasScaleShear(const granny_transform& t);
// The world transform of every bone of `skeleton` (bone's local transform,
// then its parent's world, the root matrix above root bones). A parent
// index outside the bone array, or one that closes a cycle, makes a bone a
// root bone.
std::vector<::Matrix3> BoneWorldTransforms(const Skeleton& skeleton, const ::Matrix3& rootMatrix);
// The effective parent of every bone: ParentIndex, or -1 where that index
// is out of range or closes a cycle.
std::vector<int> EffectiveParents(const Skeleton& skeleton);

// Writes the skeleton's text files: `sourcePath` + ".smd" and + ".dat".
// A file that cannot be created is skipped; the result lists the paths of
// those skipped.
std::vector<std::string> WriteSkeletonFiles(const Skeleton& skeleton, const std::string& sourcePath);

// Keys the file's animations on the scene's nodes (see AnimationImport.cpp)
// and records each animation as an animation clip of the scene.
void ImportAnimations(GR2ImportContext& context, bool keepRootBoneAnimation);

} // namespace NWN2
