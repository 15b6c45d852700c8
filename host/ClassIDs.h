// Super class ids and the class ids of the classes the host itself provides.
// CreateInstance(superClassID, classID) knows exactly the classes listed in
// the second half; everything else is a plug-in's own class.
#pragma once

#include "host/MaxTypes.h"

// Super classes.
inline constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x0002;
inline constexpr SClass_ID DERIVOB_CLASS_ID = 0x0001;
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x0010;
inline constexpr SClass_ID CAMERA_CLASS_ID = 0x0020;
inline constexpr SClass_ID LIGHT_CLASS_ID = 0x0030;
inline constexpr SClass_ID SHAPE_CLASS_ID = 0x0040;
inline constexpr SClass_ID HELPER_CLASS_ID = 0x0050;
inline constexpr SClass_ID SYSTEM_CLASS_ID = 0x0060;
inline constexpr SClass_ID REF_MAKER_CLASS_ID = 0x0100;
inline constexpr SClass_ID REF_TARGET_CLASS_ID = 0x0101;
inline constexpr SClass_ID BASENODE_CLASS_ID = 0x0001;
inline constexpr SClass_ID OSM_CLASS_ID = 0x0810;
inline constexpr SClass_ID WSM_CLASS_ID = 0x0820;
inline constexpr SClass_ID WSM_OBJECT_CLASS_ID = 0x0830;
inline constexpr SClass_ID SCENE_IMPORT_CLASS_ID = 0x0A10;
inline constexpr SClass_ID SCENE_EXPORT_CLASS_ID = 0x0A20;
inline constexpr SClass_ID MATERIAL_CLASS_ID = 0x0C00;
inline constexpr SClass_ID TEXMAP_CLASS_ID = 0x0C10;
inline constexpr SClass_ID UTILITY_CLASS_ID = 0x1020;
inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x0082;
inline constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;
inline constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x9004;
inline constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
inline constexpr SClass_ID CTRL_POSITION_CLASS_ID = 0x900b;
inline constexpr SClass_ID CTRL_ROTATION_CLASS_ID = 0x900c;
inline constexpr SClass_ID CTRL_SCALE_CLASS_ID = 0x900d;
inline constexpr SClass_ID NOTETRACK_CLASS_ID = 0x9900;

// Objects.
inline constexpr Class_ID triObjectClassID{0x0009, 0};
inline constexpr Class_ID SPHERE_CLASS_ID{0x0011, 0};
inline constexpr Class_ID POINTHELP_CLASS_ID{0x2013, 0};
inline constexpr Class_ID BONE_OBJ_CLASSID{0x28bf6e8d, 0x2ecca840};
inline constexpr Class_ID BONE_CLASS_ID{0x9125, 0};
inline constexpr Class_ID DERIVOB_CLASS_ID_INSTANCE{0x0002, 0}; // derived object class

// Modifiers.
inline constexpr Class_ID SKIN_CLASSID{0x0095c723, 0x00015666};

// Materials and maps.
inline constexpr Class_ID DMTL_CLASS_ID{0x0002, 0};                 // standard material
inline constexpr Class_ID MULTI_CLASS_ID{0x0200, 0};                // multi/sub-object material
inline constexpr Class_ID BMTEX_CLASS_ID{0x0240, 0};                // bitmap texture
inline constexpr Class_ID GNORMAL_CLASS_ID{0x243e22c6, 0x63f6a014}; // normal-bump map

// Controllers.
inline constexpr Class_ID PRS_CONTROL_CLASS_ID{0x2005, 0}; // position/rotation/scale
inline constexpr Class_ID LININTERP_FLOAT_CLASS_ID{0x2001, 0};
inline constexpr Class_ID HYBRIDINTERP_FLOAT_CLASS_ID{0x2007, 0};        // Bezier float
inline constexpr Class_ID HYBRIDINTERP_POSITION_CLASS_ID{0x2008, 0};     // Bezier position
inline constexpr Class_ID HYBRIDINTERP_ROTATION_CLASS_ID{0x2009, 0};     // TCB-style quaternion keys
inline constexpr Class_ID HYBRIDINTERP_SCALE_CLASS_ID{0x2010, 0};        // Bezier scale
inline constexpr Class_ID EULER_CONTROL_CLASS_ID{0x2012, 0};             // Euler XYZ rotation
inline constexpr Class_ID IPOS_CONTROL_CLASS_ID{0x118f7e02, 0xffee238a}; // position XYZ
inline constexpr Class_ID LOOKAT_CONTROL_CLASS_ID{0x2003, 0};
// Transform controllers that take their components through the bone
// controller interface (see I_BONE_CTRL).
inline constexpr Class_ID BIPSLAVE_CONTROL_CLASS_ID{0x9154, 0};
inline constexpr Class_ID BIPBODY_CONTROL_CLASS_ID{0x9156, 0};
inline constexpr Class_ID FOOTPRINT_CLASS_ID{0x3011, 0};

// Interface ids asked for with GetInterface(ULONG).
inline constexpr ULONG I_SKIN = 0x00010000;
inline constexpr ULONG I_SKINIMPORTDATA = 0x00020000;
inline constexpr ULONG I_KEYCONTROL = 0x1060;
inline constexpr ULONG I_BONE_CTRL = 0x100111;
