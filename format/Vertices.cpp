/*
 * Ends tangent-space requests on CVERT and BLADE in a std::runtime_error; HasTangentSpace tells
 * callers beforehand.
 */
#include "format/Vertices.h"

#include <stdexcept>

namespace NWN2 {

// Always throws, so the reference return type needs no object behind it.
static Point3& NotSupported() { throw std::runtime_error("Function not supported."); }

Point3& CVERT::GetBinormal() { return NotSupported(); }
Point3& CVERT::GetTangent() { return NotSupported(); }
Point3& BLADE::GetBinormal() { return NotSupported(); }
Point3& BLADE::GetTangent() { return NotSupported(); }

} // namespace NWN2
