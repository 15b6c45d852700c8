// Stand-in bones: what a skinned mesh is bound to when its skeleton is not
// at hand. One bone node per bone index the mesh's SKIN packets use, named
// after the skeleton and the index ("c_reeBeholder bone 12"; "... face bone
// 12" for the face-first order of cutscene meshes) and tagged with the index
// as "MDBBoneIndex", so that the weights live where 3D tools keep them (a
// skin's joints, vertex groups) and the exporter numbers the bones back.
#pragma once

#include <optional>
#include <string>

// The name of the stand-in for bone `index` of skeleton `skeleton`.
std::string StandInBoneName(const std::string& skeleton, bool faceOrder, int index);
// The name of the point helper the stand-ins of one skeleton and order hang
// under (a skin's joints have one root): "c_reeBeholder bones".
std::string StandInRootName(const std::string& skeleton, bool faceOrder);

// The bone index a node of this name stands for, when it is a stand-in of
// `skeleton` (names compared without case, as the game compares them);
// nullopt otherwise.
std::optional<int> StandInBoneIndex(const std::string& nodeName, const std::string& skeleton);

// Whether the name is that of a stand-in bone of `skeleton` in either order,
// whatever its index text says (so that a stand-in whose index was edited
// into something else is still told apart from a bone of a real skeleton).
bool IsStandInBoneName(const std::string& nodeName, const std::string& skeleton);
