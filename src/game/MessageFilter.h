// The application-wide message filter's decisions, over one event and a snapshot of the
// launcher's windows.
#pragma once

#include <cstdint>

#include "app/BuildProfile.h"
#include "game/GameFrame.h"

namespace hxz::game {

// SwallowedKeys: backspace, the four arrows, C, V and X. PassThroughKeys: Enter and Escape.
// Both are sets over the codes 0 to 255.
bool IsSwallowedKey(std::uint32_t key);
bool IsPassThroughKey(std::uint32_t key);

struct FilterEvent {
    enum class Kind { KeyDown, KeyUp, LeftDoubleClick, HotKey, Other };
    Kind kind = Kind::Other;
    std::uint32_t key = 0;  // virtual key of a key event or of a hot key
    int x = 0;              // double click: client point in the target window
    int y = 0;
    bool targetIsGameWindow = false;   // the target is the game window itself
    bool targetInGameBrowser = false;  // the target is the game browser or one of its children
};

// The windows as the filter sees them when the event arrives.
struct FilterContext {
    bool loginExists = false;
    bool loginShowing = false;
    bool loginHasBrowser = false;
    bool gameShowing = false;
    bool gameHasBrowser = false;
    bool gameBrowserBusy = false;
    bool inPlaceObjectAvailable = false;  // cached, or obtainable from the browser now
    bool maxButtonVisible = true;
    bool restoreButtonVisible = false;
    Edges titleZone;
    bool gameRunning = false;
    app::GameClient clientKind = app::GameClient::LauncherWindow;
    bool debugKeysEnabled = false;
};

enum class FilterAction {
    None,
    Maximise,          // smgbtnmaxClick
    Restore,           // smgbtnhuifuClick
    ShowHide,          // the login window's mniNShowHideClick
    ReloadLoginPage,   // log "F5 reload login_url!!!" and load the login page
    OpenLoginPageUrl,  // hand the login page address to the shell
};

struct FilterOutcome {
    FilterAction action = FilterAction::None;
    // The event goes to the game browser (the dialog handling takes it); only then may the
    // in-place object be fetched and the accelerator translation run.
    bool routeToBrowser = false;
    bool translateAccelerator = false;
    bool handled = false;
};

FilterOutcome FilterMessage(const FilterEvent& event, const FilterContext& context);

}  // namespace hxz::game
