// Scene nodes.
//
// A node has a name, a parent and ordered children, a transform controller
// (PRSControl by default) giving its local transform relative to its
// parent, an object offset (the object's transform relative to the node),
// an object reference, a material, user properties, display flags and a
// selection state (kept by its scene). Nodes belong to their Scene; a node
// is never deleted by the reference graph.
//
// Transforms (row vectors, see host/Point3.h):
//   GetNodeTM(t)   = local(t) * GetNodeTM(parent)   (the root is the identity)
//   GetObjectTM(t) = offset * GetNodeTM(t), offset = S(offsetScale) *
//                    R(offsetRot) * T(offsetPos)
// SetNodeTM keeps the world matrix it is given: it stores
// tm * Inverse(parent's node TM) in the controller.
//
// User properties: a text buffer of "key = value" lines (CR LF between
// lines), as artists type them. Keys compare without case and without the
// blanks around them; the first line of a key counts. A value keeps the
// text after "=" without surrounding blanks; line breaks in a value set
// through SetUserPropString are replaced by blanks. GetUserPropInt reads a
// leading decimal number (optional sign) and fails when there is none;
// GetUserPropFloat likewise for a decimal float.
#pragma once

#include "host/Animatable.h"
#include "host/Controller.h"
#include "host/Object.h"
#include "host/Point3.h"

#include <string>
#include <utility>
#include <vector>

class Mtl;
class Scene;

// Bone display (ShowBone).
inline constexpr int BONE_HIDE = 0;
inline constexpr int BONE_SHOW = 1;
inline constexpr int BONE_SHOW_ONLY = 2;
// Flags of IsHidden.
inline constexpr DWORD HIDE_OBJECTS = 0x0001;

class INode : public ReferenceTarget {
public:
    explicit INode(Scene* scene);
    ~INode() override;

    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(BASENODE_CLASS_ID, 0); }
    void GetClassName(TSTR& s) override { s = "Node"; }
    void DeleteThis() override;

    // References: 0 the transform controller, 1 the object, 2 the material.
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    TSTR SubAnimName(int i) override;

    Scene* GetScene() const { return scene_; }

    // Names.
    const TCHAR* GetName() const { return name_.c_str(); }
    void SetName(const TCHAR* name) { name_ = name ? name : ""; }

    // Hierarchy.
    BOOL IsRootNode() const;
    // Null for the root and for nodes outside the hierarchy.
    INode* GetParentNode() const { return parent_; }
    int NumberOfChildren() const { return static_cast<int>(children_.size()); }
    INode* GetChildNode(int i) const;
    // Makes child the last child of this node (detaching it from its old
    // parent). With keepTM the child keeps its world transform, else its
    // local transform. Refused (nothing changes) when child is this node, an
    // ancestor of it, the root, or null.
    void AttachChild(INode* child, int keepTM = 1);
    // Moves the node under the scene's root.
    void Detach(TimeValue t, int keepTM = 1);
    // Whether node is this node or one of its ancestors.
    bool IsAncestorOrSelf(const INode* node) const;

    // Transforms.
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
    void SetNodeTM(TimeValue t, const Matrix3& tm);
    Matrix3 GetParentTM(TimeValue t);
    // The local transform (relative to the parent).
    Matrix3 GetLocalTM(TimeValue t);
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr);
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    Point3 GetObjOffsetPos() const { return offsetPos_; }
    void SetObjOffsetPos(const Point3& p) { offsetPos_ = p; }
    Quat GetObjOffsetRot() const { return offsetRot_; }
    void SetObjOffsetRot(const Quat& q) { offsetRot_ = q; }
    ScaleValue GetObjOffsetScale() const { return offsetScale_; }
    void SetObjOffsetScale(const ScaleValue& s) { offsetScale_ = s; }
    // The object-offset matrix.
    Matrix3 GetObjOffsetTM() const;
    Control* GetTMController() { return tm_; }
    // Installs a transform controller (CTRL_MATRIX3 super class only).
    BOOL SetTMController(Control* c);
    // Removes every key of the node's controllers (TRACK_DOALL).
    void DeleteKeys(DWORD flags);
    // The skin pose: the local transform the node has when no animation
    // plays (a bone's rest, the pose its meshes are bound in). Set when keys
    // are put on a node that had none, so that the pose outlives them.
    // False (local untouched) when none was set.
    bool GetSkinPose(Matrix3& local) const;
    void SetSkinPose(const Matrix3& local);
    void ClearSkinPose() { hasSkinPose_ = false; }

    // Object.
    Object* GetObjectRef() { return obj_; }
    void SetObjectRef(Object* obj);
    // The object at the top of the stack at time t (a derived object's
    // result); obj is null when the node has no object.
    ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

    // Material.
    Mtl* GetMtl() { return mtl_; }
    void SetMtl(Mtl* m);

    // User properties.
    void GetUserPropBuffer(TSTR& buf) const { buf = userProps_; }
    TSTR GetUserPropBuffer() const { return TSTR(userProps_); }
    void SetUserPropBuffer(const TSTR& buf) { userProps_ = buf.str(); }
    BOOL UserPropExists(const TSTR& key) const;
    BOOL GetUserPropString(const TSTR& key, TSTR& value) const;
    BOOL GetUserPropInt(const TSTR& key, int& value) const;
    BOOL GetUserPropFloat(const TSTR& key, float& value) const;
    BOOL GetUserPropBool(const TSTR& key, BOOL& value) const;
    void SetUserPropString(const TSTR& key, const TSTR& value);
    // Many keys at once, with the result of SetUserPropString called for
    // each in order, in one pass over the buffer (a node read from a file
    // may carry thousands of keys).
    void SetUserPropStrings(const std::vector<std::pair<std::string, std::string>>& props);
    void SetUserPropInt(const TSTR& key, int value);
    void SetUserPropFloat(const TSTR& key, float value);
    void SetUserPropBool(const TSTR& key, BOOL value);
    // The keys in buffer order (each once).
    std::vector<std::string> UserPropKeys() const;
    // Each key of UserPropKeys with the value GetUserPropString gives it,
    // in one pass over the buffer.
    std::vector<std::pair<std::string, std::string>> UserProps() const;

    // Display.
    int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) const { return hidden_ ? 1 : 0; }
    void Hide(BOOL onOff) { hidden_ = onOff != 0; }
    int Renderable() const { return renderable_ ? 1 : 0; }
    void SetRenderable(BOOL onOff) { renderable_ = onOff != 0; }
    // See-through display.
    void XRayMtl(BOOL onOff) { xray_ = onOff != 0; }
    int HasObjXRay() const { return xray_ ? 1 : 0; }
    BOOL GetXRayMtl() const { return xray_ ? TRUE : FALSE; }
    void BoxMode(BOOL onOff) { boxMode_ = onOff != 0; }
    int GetBoxMode() const { return boxMode_ ? 1 : 0; }
    void IgnoreExtents(BOOL onOff) { ignoreExtents_ = onOff != 0; }
    BOOL GetIgnoreExtents() const { return ignoreExtents_ ? TRUE : FALSE; }
    void BoneAsLine(int onOff) { boneAsLine_ = onOff != 0; }
    int GetBoneAsLine() const { return boneAsLine_ ? 1 : 0; }
    void ShowBone(int boneVis) { boneVis_ = boneVis; }
    int GetBoneVis() const { return boneVis_; }
    BOOL IsBoneShowing() const { return boneVis_ != BONE_HIDE ? TRUE : FALSE; }
    void SetBoneNodeOnOff(BOOL onOff, TimeValue t) { boneOn_ = onOff != 0; }
    BOOL GetBoneNodeOnOff() const { return boneOn_ ? TRUE : FALSE; }
    // Vertex-colour display.
    void SetCVertMode(int onOff) { cvertMode_ = onOff != 0; }
    int GetCVertMode() const { return cvertMode_ ? 1 : 0; }
    void SetShadeCVerts(int onOff) { shadeCVerts_ = onOff != 0; }
    int GetShadeCVerts() const { return shadeCVerts_ ? 1 : 0; }
    DWORD GetWireColor() const { return wireColor_; }
    void SetWireColor(DWORD c) { wireColor_ = c; }

    // Selection (kept by the scene).
    int Selected() const;

private:
    friend class Scene;
    Scene* scene_;
    std::string name_;
    INode* parent_ = nullptr;
    std::vector<INode*> children_;
    Control* tm_ = nullptr;
    Object* obj_ = nullptr;
    Mtl* mtl_ = nullptr;
    Point3 offsetPos_;
    Quat offsetRot_;
    ScaleValue offsetScale_;
    std::string userProps_;
    Matrix3 skinPose_;
    bool hasSkinPose_ = false;
    bool hidden_ = false;
    bool renderable_ = true;
    bool xray_ = false;
    bool boxMode_ = false;
    bool ignoreExtents_ = false;
    bool boneAsLine_ = false;
    int boneVis_ = BONE_HIDE;
    bool boneOn_ = false;
    bool cvertMode_ = false;
    bool shadeCVerts_ = false;
    DWORD wireColor_ = 0x00808080;
};
