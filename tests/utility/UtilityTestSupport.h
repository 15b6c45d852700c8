// What the utility panel's tests build their scenes from.
#pragma once

#include "host/Host.h"

namespace tarnwick::test {

// A one-face triangle mesh object, (0,0,0) (1,0,0) (0,1,0); the caller's
// node takes it over.
inline TriObject* Triangle() {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(3);
    m.setVert(0, 0, 0, 0);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 0, 1, 0);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    return tri;
}

} // namespace tarnwick::test
