// The utility panel's rollups: the information rollup (12005) and the five
// parameter rollups (object type 12000, hair flags 12001, helm flags 12002,
// material flags 12003, skeleton 12004), with their control ids.
#pragma once

#include <vector>

struct DialogTemplate;

inline constexpr int IDD_UTIL_TYPE = 12000;
inline constexpr int IDD_UTIL_HAIR = 12001;
inline constexpr int IDD_UTIL_HELM = 12002;
inline constexpr int IDD_UTIL_MATERIAL = 12003;
inline constexpr int IDD_UTIL_SKELETON = 12004;
inline constexpr int IDD_UTIL_INFO = 12005;

// Information rollup.
inline constexpr int IDC_UTIL_SELECTION = 1059;
inline constexpr int IDC_UTIL_VERSION = 1060;
inline constexpr int IDC_UTIL_CLOSE = 1003;
// Object type: radio buttons 1010 (No Type) to 1018 (Helm Info), by value.
inline constexpr int IDC_UTIL_TYPE_FIRST = 1010;
inline constexpr int IDC_UTIL_TYPE_COUNT = 9;
// Material flags.
inline constexpr int IDC_UTIL_TRANS_NONE = 1000;
inline constexpr int IDC_UTIL_TRANS_MASK = 1001;
inline constexpr int IDC_UTIL_HEAD = 1003;
inline constexpr int IDC_UTIL_GLOW = 1050;
inline constexpr int IDC_UTIL_ENVMAP = 1061;
inline constexpr int IDC_UTIL_NOCAST = 1062;
inline constexpr int IDC_UTIL_PROJTEX = 1065;
// Skeleton.
inline constexpr int IDC_UTIL_SKELETON = 1045;
// Hair: radio buttons 1056 (Low) to 1059 (No Hair); helm: 1051 (No
// Modification) to 1055 (Facial (Full with Beard)).
inline constexpr int IDC_UTIL_HAIR_FIRST = 1056;
inline constexpr int IDC_UTIL_HAIR_COUNT = 4;
inline constexpr int IDC_UTIL_HELM_FIRST = 1051;
inline constexpr int IDC_UTIL_HELM_COUNT = 5;

// The six templates, and one of them by its id (null for any other id). The
// panel registers them with the host before it opens its rollups.
const std::vector<DialogTemplate>& UtilityDialogTemplates();
const DialogTemplate* UtilityDialogTemplate(int id);
