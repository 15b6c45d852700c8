// One real scene: it owns its nodes (the root and every node made for it),
// the selection, the time, the animation range, the material library and
// its interfaces. Interface and ImpInterface are views of the scene.
//
// The active scene is the one GetCOREInterface() answers for; a process
// starts with a default scene active. A test or the application makes its
// own Scene and activates it (SetActiveScene, or ScopedActiveScene).
#pragma once

#include "host/ClassDesc.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Material.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A named animation kept apart from the controllers: the keys one animation
// import wrote, so that several animations (for example one per Granny
// file) survive the clearing of the scene's keys before the next import.
// Keys are the node's local transform (relative to its parent, host axes),
// as its position and rotation controllers give it at the key times: times
// strictly increasing, rotations unit quaternions in the host's convention
// (host/Point3.h).
struct AnimationClip {
    struct Track {
        INode* node = nullptr;
        std::vector<std::pair<TimeValue, Point3>> position;
        std::vector<std::pair<TimeValue, Quat>> rotation;
        // Per-axis scale keys (1, 1, 1 is none); empty when not scaled.
        std::vector<std::pair<TimeValue, Point3>> scale;
    };
    std::string name;
    // The name the clip has inside the file it came from, when that is not
    // its name (a Granny animation is named after its source scene; the
    // clip after the animation file).
    std::string sourceName;
    Interval range; // in ticks
    std::vector<Track> tracks;
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    INode* GetRootNode() { return root_; }
    // A new node under the root holding obj (may be null).
    INode* CreateNode(Object* obj = nullptr, const char* name = nullptr);
    // A new node outside the hierarchy (the import interface's nodes, until
    // they are added).
    INode* CreateDetachedNode();
    // Deletes a node; its children move to its parent, keeping their world
    // transforms. The root cannot be deleted.
    void DeleteNode(INode* node);
    // Every node but the root, in depth-first order (children in order).
    std::vector<INode*> AllNodes();
    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    // Whether the node is one of this scene's (alive).
    bool Owns(const INode* node) const;
    // The first node of that name in depth-first order (exact comparison),
    // or null.
    INode* FindNode(const char* name);

    // Selection, in the order the nodes were selected.
    int SelectionCount() const { return static_cast<int>(selection_.size()); }
    INode* Selected(int i) const;
    bool IsSelected(const INode* node) const;
    void Select(INode* node, bool clearOthers);
    void Deselect(INode* node);
    void ClearSelection() { selection_.clear(); }

    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue t) { time_ = t; }
    Interval GetAnimRange() const { return animRange_; }
    void SetAnimRange(Interval r) { animRange_ = r; }

    MtlBaseLib& GetMaterialLibrary() { return mtlLib_; }

    // The scene's animation clips, in the order they were recorded.
    // Deleting a node removes its tracks from every clip; Reset removes the
    // clips.
    std::vector<AnimationClip>& AnimationClips() { return clips_; }
    const std::vector<AnimationClip>& AnimationClips() const { return clips_; }

    // The scene file this scene came from ("" when none).
    const std::string& FilePath() const { return filePath_; }
    void SetFilePath(std::string p) { filePath_ = std::move(p); }

    Interface& GetInterface() { return *interface_; }
    ImpInterface& GetImpInterface() { return *impInterface_; }
    ExpInterface& GetExpInterface() { return *expInterface_; }

    // Removes every node, material and selection, and resets the time,
    // the animation range and the undo system.
    void Reset();

private:
    friend class INode;
    void Unlink(INode* node);
    std::vector<INode*> nodes_; // every node but the root, creation order
    INode* root_ = nullptr;
    std::vector<INode*> selection_;
    TimeValue time_ = 0;
    Interval animRange_{0, 100 * kTicksPerFrame};
    MtlBaseLib mtlLib_;
    std::vector<AnimationClip> clips_;
    std::string filePath_;
    std::unique_ptr<Interface> interface_;
    std::unique_ptr<ImpInterface> impInterface_;
    std::unique_ptr<ExpInterface> expInterface_;
};

// The scene GetCOREInterface() answers for (never null).
Scene& ActiveScene();
// Null: back to the default scene.
void SetActiveScene(Scene* scene);

class ScopedActiveScene {
public:
    explicit ScopedActiveScene(Scene& scene);
    ~ScopedActiveScene();
    ScopedActiveScene(const ScopedActiveScene&) = delete;
    ScopedActiveScene& operator=(const ScopedActiveScene&) = delete;

private:
    Scene* previous_;
};

// Classes the host creates by id: its own classes and the classes of
// registered descriptors (RegisterClassDesc; the application registers the
// plug-in library's). Null for any other pair.
void* CreateInstance(SClass_ID superID, Class_ID classID);
void RegisterClassDesc(ClassDesc* cd);
void UnregisterClassDesc(ClassDesc* cd);
// The registered descriptor of a class, or null.
ClassDesc* FindClassDesc(SClass_ID superID, Class_ID classID);

// Script properties: named values of an object, as scripts read and write
// them. A name is a parameter's script name in one of the object's
// parameter blocks (compared without case), or one of the object's own
// properties. False when the object has no such property or the value does
// not fit.
struct FPValue;
bool GetScriptProperty(Animatable* obj, const char* name, FPValue& value);
bool SetScriptProperty(Animatable* obj, const char* name, const FPValue& value);

// The bone-creation interface published by the host ("BoneSys", id
// (0x438aff72, 0xef9675ac)): function "createBone" (id 0) takes the start,
// the end and the z axis (three Point3 values) and returns a new bone node
// at start whose x axis points to end, whose z axis lies towards the given
// z axis, with a BoneObject of that length.
inline constexpr Interface_ID BONESYS_INTERFACE{0x438aff72, 0xef9675ac};
INode* CreateBone(Scene& scene, const Point3& start, const Point3& end, const Point3& zAxis);
