// Walk meshes, collision meshes, collision spheres and attachment points.
#pragma once

struct ExportContext;
class INode;
class Mesh;
class Object;

void ExportCollision2(ExportContext& context, INode* node, Mesh& mesh);
void ExportCollision3(ExportContext& context, INode* node, Mesh& mesh);
// One WALK packet: every host vertex and face as it is, vertices at or below
// the walk-mesh limit moved down to the depth mark, flag words from the
// faces' material ids. Refuses a mesh whose vertices 16-bit faces cannot
// address with the mesh vertex-limit message.
void ExportWalkMesh(ExportContext& context, INode* node, Mesh& mesh);
// At most one sphere (bone index, radius) into the run's pending COLS packet.
void ExportCollisionSphere(ExportContext& context, INode* node, Object* sphere);
void ExportHook(ExportContext& context, INode* node);
void ExportHair(ExportContext& context, INode* node);
void ExportHelm(ExportContext& context, INode* node);
