// Finding a node's Skin modifier, which the exporter reads the weights from
// and the utility panel takes as the mark of a skinned mesh.
#pragma once

class INode;
class Modifier;

// The first Skin modifier in the node's modifier stack (searching each
// derived object down to the base object), or null.
Modifier* FindSkinModifier(INode* node);
