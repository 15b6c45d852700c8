// Ids of the exporter's options in its class parameter block.
#pragma once

namespace exportparam {
enum : short {
    shortDescription = 0,
    flipUV = 1,
    trimWalkmesh = 2,
    walkmeshLimit = 3,
    col2Match = 4,
    col3Match = 5,
    walkMatch = 6,
    hookMatch = 7,
    hairMatch = 8,
    helmMatch = 9,
    scaleFactor = 10,
    tangentSpace = 11,
    enableSimpleExport = 12,
    defaultMaterialFlag = 13,
    colsMatch = 14,
    exportHidden = 15,
};
}  // namespace exportparam
