// The importer's options dialog template: "Import MDB", its check boxes,
// spinners with their edit boxes, and the Import and Cancel buttons.
#pragma once

#include "resources/DialogTemplate.h"

inline constexpr int IDD_IMPORT_MDB = 10000;

// Control ids.
inline constexpr int IDC_IMP_FLIPUV = 10004;
inline constexpr int IDC_IMP_NORMALBUMP = 10005;
inline constexpr int IDC_IMP_RENDERTEXTURES = 10013;
inline constexpr int IDC_IMP_TRIMWALKMESH = 10014;
inline constexpr int IDC_IMP_ENABLESCALE = 10015;
inline constexpr int IDC_IMP_ENABLEWELD = 10016;
inline constexpr int IDC_IMP_AUTOSMOOTH = 10019;
inline constexpr int IDC_IMP_COLLISION = 10020;
inline constexpr int IDC_IMP_WALKMESH = 10021;
inline constexpr int IDC_IMP_HOOKS = 10022;
inline constexpr int IDC_IMP_HAIRHELM = 10023;
inline constexpr int IDC_IMP_BONES = 10024;
inline constexpr int IDC_IMP_WALKLIMIT_EDIT = 11497;
inline constexpr int IDC_IMP_WALKLIMIT_SPIN = 11498;
inline constexpr int IDC_IMP_SCALE_EDIT = 11499;
inline constexpr int IDC_IMP_SCALE_SPIN = 11500;
inline constexpr int IDC_IMP_WELD_EDIT = 11501;
inline constexpr int IDC_IMP_WELD_SPIN = 11502;

// The template (the importer's dialog registers it under its id when the
// library loads).
const DialogTemplate& ImportDialogTemplate();
