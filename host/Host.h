// The host: our own stand-in for the 3D application's SDK. Plug-ins include
// the headers they need, or this one for all of them.
//
//   MaxTypes.h        BOOL/DWORD/HWND..., TimeValue, Interval, CStr/TSTR,
//                     Class_ID, SClass_ID, Interface_ID, GetTicksPerFrame
//   ClassIDs.h        super class ids (GEOMOBJECT_CLASS_ID, ...), the class
//                     ids of the host's own classes, interface ids (I_SKIN...)
//   Point3.h          Point2/3/4, Quat, Matrix3 (row vectors, p * M; the
//                     quaternion and Euler conventions are documented there)
//   Animatable.h      Animatable, ReferenceMaker, ReferenceTarget, RemapDir,
//                     part ids and reference messages
//   NoteTrack.h       NoteTrack, DefNoteTrack, NoteKey
//   ParamBlock2.h     ParamBlockDesc2 (static tables), ParamDef, IParamBlock2,
//                     PBAccessor, PB2Value, TYPE_* parameter types
//   ClassDesc.h       ClassDesc, ClassDesc2 (descriptors, class parameter
//                     blocks, MakeAutoParamBlocks, Begin/EndEditParams)
//   FunctionPublish.h FPInterfaceDesc, FPStaticInterface, FPValue, FPParams,
//                     GetCOREInterface(Interface_ID)
//   PluginRoles.h     SceneExport, SceneImport, UtilityObj, IUtil, UtilityPanel
//                     (the Utilities panel that opens a utility on an interface)
//   MeshSelect.h      IMeshSelect, IMeshSelectData, GenericNamedSelSetList
//   Interface.h       Interface (core interface), ImpInterface, ImpNode,
//                     ExpInterface, GetCOREInterface(), APP_*_DIR
//   Hold.h            theHold, RestoreObj (undo)
//   UI.h              HostUI (the application's UI services), DefaultUI (for
//                     tests, with hooks), MessageBox, MB_* / ID* answers
//   Dialog.h          dialog templates as data, live dialogs (HostWindow),
//                     CheckDlgButton & co, ISpinnerControl, ICustEdit,
//                     ICustButton, and PressButton/TypeText/... for the user side
//   ParamMap2.h       IParamMap2, ParamMap2UserDlgProc, CreateModalParamMap2,
//                     CreateCPParamMap2, DestroyCPParamMap2, DialogBoxParam
//   BitArray.h, Tab.h BitArray, Tab<T>
//   Mesh.h            Mesh, Face, TVFace, MeshMap (map channels), MeshNormalSpec,
//                     render normals (RVertex), AutoSmooth, face clean-up,
//                     MeshDelta::WeldByThreshold, Box3
//   Object.h          ObjectState, Object, GeomObject, HelperObject, TriObject,
//                     SphereObject, PointHelpObject, BoneObject, Modifier,
//                     ModContext, LocalModData, IDerivedObject
//   Skin.h            SkinModifier, ISkin, ISkinContextData, ISkinImportData
//   Material.h        Color, MtlBase, Mtl, StdMat/StdMat2, MultiMtl, Texmap,
//                     BitmapTex, NormalBumpMap, TheManager, MtlBaseLib
//   Controller.h      Control, IKeyControl, Bezier keys, PRSControl, position
//                     / rotation (quaternion, Euler) / scale controllers
//   INode.h           INode: names, hierarchy, transforms, user properties,
//                     display flags, object, material
//   Scene.h           Scene (owns the nodes), ActiveScene, CreateInstance,
//                     RegisterClassDesc, script properties, CreateBone
//   SceneCompare.h    CompareScenes (every difference between two scenes)
#pragma once

#include "host/Animatable.h"
#include "host/BitArray.h"
#include "host/ClassDesc.h"
#include "host/ClassIDs.h"
#include "host/Controller.h"
#include "host/Dialog.h"
#include "host/FunctionPublish.h"
#include "host/Hold.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Material.h"
#include "host/MaxTypes.h"
#include "host/Mesh.h"
#include "host/MeshSelect.h"
#include "host/NoteTrack.h"
#include "host/Object.h"
#include "host/ParamBlock2.h"
#include "host/ParamMap2.h"
#include "host/PluginRoles.h"
#include "host/Point3.h"
#include "host/Scene.h"
#include "host/SceneCompare.h"
#include "host/Skin.h"
#include "host/Tab.h"
#include "host/UI.h"
