// The class ids of the library's four plug-in classes, as the host and the
// scenes it saves know them.
#pragma once

#include "host/ClassIDs.h"

inline constexpr Class_ID NWN2IMPORT_CLASS_ID{0x07181836, 0x159d4231};
inline constexpr Class_ID NWN2EXPORT_CLASS_ID{0x01b635be, 0x9d8165f8};
inline constexpr Class_ID WALKMESHMODIFIER_CLASS_ID{0x738f550e, 0xcf2d46e0};
inline constexpr Class_ID MDBUTILITY_CLASS_ID{0x05152a30, 0x82f44f91};

// A third geometry class that the exporter and the utility panel leave out,
// as they leave out the two bone classes.
inline constexpr Class_ID EXCLUDED_GEOMETRY_CLASS_ID{0x008A63C0, 0};
