// The options dialog of an interactive export (dialog 11000): export hidden
// nodes, flip V, limit the walk mesh (and the limit), scaling factor in
// percent and the tangent-space method, edited in the exporter's class
// parameter block. The limit's edit and spinner are enabled exactly when
// "Limit Walk Mesh" is checked. Each export makes a handler of its own for
// its dialog (exports may run on several threads at once, each with its
// dialog open).
#pragma once

#include "host/ParamMap2.h"

class MDBExportDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override {} // the export that shows the dialog owns its handler
    // The enable update, also reached through the three-argument form.
    void Update(TimeValue t) override;
    void Update(TimeValue t, Interval& valid, IParamMap2* map);

private:
    void Initialize(IParamMap2* map, HWND hWnd);
    void Store(TimeValue t, IParamMap2* map);

    HWND window_ = nullptr;
    ISpinnerControl* walkmeshSpin_ = nullptr;
    ISpinnerControl* scaleSpin_ = nullptr;
};

// The labels of the tangent-space list, in the order of the option's values.
inline constexpr const char* kTangentSpaceLabels[] = {"Obsidian", "Brannoc", "Ostrevin", "Scene"};
