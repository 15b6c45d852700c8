// The scene walk of an export: which node becomes which packet. The choice
// rests on the class of the node's evaluated object (triangle geometry, a
// standard sphere, a point helper), the node's name matched against the
// exporter's seven name patterns, and, for skinned meshes, the "Skeleton"
// user property plus a Skin modifier. The walk is depth-first pre-order, so
// a node's packets come before its children's.
#pragma once

struct ExportContext;
class INode;

// Adds one to totals[0] for every node the walk will convert.
bool CountExportNodes(ExportContext& context, INode* node);

// Converts the node and its descendants, appending packets in walk order.
bool CollectNode(ExportContext& context, INode* node);

// Whether a node takes part in the export: only selected nodes when the run
// exports the selection (hidden or not), otherwise every node that is not
// hidden unless hidden nodes are exported.
bool NodeQualifies(ExportContext& context, INode* node);
