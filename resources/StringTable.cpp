/*
 * Holds the library's texts in one constant table and finds them by a linear search on the id. The
 * table ends at the entry whose text is null, and both the search here and callers walking the raw
 * entries depend on that end mark. The texts are string literals, so the returned pointers stay
 * valid while the library is loaded.
 */
#include "resources/StringTable.h"

namespace tarnwick::resources {
namespace {

// New entries go before the end mark, in id order and with a text that isn't null, since a null
// text would hide everything after it. Numbers may be skipped: 10020 has no entry, so looking it
// up gives null.
const StringResource kStrings[] = {
    // Importer.
    {10001, "Importer for MDB files"},
    {10002, "Tarnwick"},
    {10003, "RQ_MDB_Importer"},
    {10004, "Parameters"},
    {10005, "Flip UVs"},
    {10006, "Auto-Smooth"},
    {10007, "Render Textures in View"},
    {10008, "Auto-Smooth Angle"},
    {10009, "Automatically Smooth Mesh"},
    {10010, "Limit the walkmesh"},
    {10011, "Maximum value for walkmesh"},
    {10012, "Enable Collision"},
    {10013, "Enable Hooks"},
    {10014, "Enable Walkmesh"},
    {10015, "Enable Hair or Helm"},
    {10016, "Enable Bones"},
    {10017, "Bone Filter Wildcard Matches"},
    {10018, "Walkmesh Opacity"},
    {10019, "Face Bone Filter Wildcard matches"},
    {10021, "Enable Scaling"},
    {10022, "Scaling Factor"},
    {10023, "Enable Animation"},
    {10024, "Create Normal Bump slot"},
    {10025, "Enable Vertex Weld"},
    // Exporter.
    {11001, "Exporter for MDB files"},
    {11002, "Tarnwick"},
    {11003, "RQ_MDB_Exporter"},
    {11004, "Parameters"},
    {11005, "Flip UVs"},
    {11009, "Collision2 Name Wildcard Match"},
    {11010, "Limit the walkmesh"},
    {11011, "Maximum value for walkmesh"},
    {11012, "Collision3 Name Wildcard Match"},
    {11013, "Walkmesh Name Wildcard Match"},
    {11014, "Hook Name Wildcard Match"},
    {11015, "Hair Name Wildcard Match"},
    {11016, "Helm Name Wildcard Match"},
    {11017, "Scaling Factor"},
    {11018, "Tangent Space Algorithm"},
    {11019, "Debug Export Flag"},
    {11020, "Default Material UIFlag"},
    {11021, "Collision Sphere Name Wildcard Match"},
    {11022, "Export Hidden"},
    // Walk-mesh modifier and utility panel.
    {12502, "Tarnwick"},
    {12503, "WalkMeshModifier"},
    {12504, "Parameters"},
    {12505, "Paint Type"},
    {12507, "NWN2 MDB Utility"},
    {12508, "NWN2 Type"},
    {12513, "trans"},
    {12514, "head"},
    {12515, "glow"},
    {12516, "envmap"},
    {12517, "No Cast Shadows"},
    {12518, "Project Textures"},
    {12519, "type"},
    {12520, "skel"},
    {12521, "hair"},
    {12522, "helm"},
    {0, nullptr},
};

} // namespace

const char* FindStringResource(int id) {
    // The loop tests the text, not the id, so id 0 is never matched and gives null. If an id
    // occurred twice, the first entry would win.
    for (const StringResource* s = kStrings; s->text; ++s)
        if (s->id == id)
            return s->text;
    return nullptr;
}

const StringResource* StringTableEntries() { return kStrings; }

} // namespace tarnwick::resources
