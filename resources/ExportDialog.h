// Dialog 11000, "Export MDB": the exporter's options before an interactive
// export (export hidden nodes, flip V, walk-mesh limit, scaling factor in
// percent, tangent-space method).
#pragma once

struct DialogTemplate;

inline constexpr int IDD_EXPORT_MDB = 11000;
inline constexpr int IDC_EXPORT_FLIPUV = 11004;
inline constexpr int IDC_EXPORT_HIDDEN = 11005;
inline constexpr int IDC_EXPORT_TRIM_WALKMESH = 10014;
inline constexpr int IDC_EXPORT_WALKMESH_EDIT = 11497;
inline constexpr int IDC_EXPORT_WALKMESH_SPIN = 11498;
inline constexpr int IDC_EXPORT_SCALE_EDIT = 11499;
inline constexpr int IDC_EXPORT_SCALE_SPIN = 11500;
inline constexpr int IDC_EXPORT_TANGENT_SPACE = 1003;

// The template (the exporter registers it under its id when the library
// loads).
const DialogTemplate& ExportDialogTemplate();
