// Command-panel rollups: a rollup that closes itself from its own procedure
// (a Close button), and the Utilities panel closing the rollups its utility
// left open.
#include "host/Dialog.h"
#include "host/PluginRoles.h"
#include "host/Scene.h"
#include "host/UI.h"

#include <gtest/gtest.h>

namespace {

// Opens rollups from one registered dialog template and checks what is left after they close. One
// test deletes a rollup from inside its own dialog procedure; the other leaves a rollup behind
// when its utility ends and expects the utility panel to remove it. The procedures are lambdas
// that note the messages they receive, so the tests check delivery of WM_DESTROY as well as the
// rollup count.
constexpr int kPage = 91501;
constexpr int kClose = 10;
const DialogTemplate page{
    kPage, "Page", 100, 40, {DialogControl(kClose, ControlKind::PushButton, "Close", 4, 4, 40, 14)}};
const DialogTemplateRegistrar registerPage(&page);

} // namespace

TEST(HostRollups, ARollupMayCloseItselfFromItsProcedure) {
    Scene scene;
    Interface& ip = scene.GetInterface();
    DefaultUI ui;
    ScopedHostUI scoped(&ui);
    std::vector<UINT> seen;
    HWND self = nullptr;
    self = ip.AddRollupPage(
        nullptr, kPage,
        [&](HWND h, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
            // Recorded before the delete below, so a WM_DESTROY that arrives while
            // DeleteRollupPage runs still lands after WM_COMMAND in the list.
            seen.push_back(msg);
            if (msg == WM_COMMAND && LOWORD(w) == kClose)
                ip.DeleteRollupPage(h);
            return TRUE;
        },
        "Self");
    ASSERT_NE(self, nullptr);
    // Under the address sanitizer a window freed while its procedure runs
    // fails here.
    EXPECT_TRUE(PressButton(self, kClose));
    EXPECT_EQ(ip.NumRollups(), 0);
    EXPECT_TRUE(ui.rollups.empty());
    EXPECT_EQ(seen, (std::vector<UINT>{WM_INITDIALOG, WM_COMMAND, WM_DESTROY}));
}

TEST(HostRollups, ClosingAUtilityClosesTheRollupsItLeftOpen) {
    Scene scene;
    Interface& ip = scene.GetInterface();
    HWND earlier = ip.AddRollupPage(nullptr, kPage, nullptr, "Earlier");
    struct Leaver : UtilityObj {
        Interface* ip = nullptr;
        HWND left = nullptr;
        int destroyed = 0;
        void BeginEditParams(Interface* i, IUtil*) override {
            ip = i;
            left = i->AddRollupPage(
                nullptr, kPage,
                [this](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
                    destroyed += msg == WM_DESTROY;
                    return TRUE;
                },
                "Left");
        }
        // Leaves the rollup open, so the count can fall back to 1 only if the panel removes it.
        void EndEditParams(Interface*, IUtil*) override {}
        // The utility is a local variable of the test, so it must not free itself.
        void DeleteThis() override {}
    } utility;
    UtilityPanel panel(ip);
    panel.Open(&utility);
    ASSERT_EQ(ip.NumRollups(), 2);
    panel.Close();
    EXPECT_EQ(utility.destroyed, 1);
    ASSERT_EQ(ip.NumRollups(), 1);
    EXPECT_EQ(ip.GetRollup(0), earlier);
}
