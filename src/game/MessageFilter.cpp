/*
 * Decides what one message should cause but carries nothing out; the caller runs the action and
 * applies the routing flags. A title bar double click is settled first and ends the decision. For
 * other events the action and the routing to the game browser are worked out one after the other,
 * so a single key can give both.
 */
#include "game/MessageFilter.h"

#include "platform/Types.h"

namespace hxz::game {

namespace {

constexpr std::uint32_t kBack = 0x08;
constexpr std::uint32_t kLeft = 0x25;
constexpr std::uint32_t kDown = 0x28;

}  // namespace

bool IsSwallowedKey(std::uint32_t key) {
    // Letter keys have the code of their capital letter. Modifiers are not looked at, so C counts
    // alone as well as with Ctrl.
    return key == kBack || (key >= kLeft && key <= kDown) || key == 'C' || key == 'V' || key == 'X';
}

bool IsPassThroughKey(std::uint32_t key) {
    return key == platform::vk::Return || key == platform::vk::Escape;
}

FilterOutcome FilterMessage(const FilterEvent& event, const FilterContext& context) {
    FilterOutcome out;
    using Kind = FilterEvent::Kind;

    if (event.kind == Kind::LeftDoubleClick) {
        if (event.targetIsGameWindow && context.titleZone.Contains(event.x, event.y)) {
            if (context.maxButtonVisible) {
                out.action = FilterAction::Maximise;
            } else if (context.restoreButtonVisible) {
                out.action = FilterAction::Restore;
            }
        }
        // A double click leaves here unhandled and unrouted, even one inside the game browser.
        return out;
    }
    if (event.kind == Kind::HotKey) {
        if (context.loginExists && event.key == platform::vk::F9 &&
            context.clientKind != app::GameClient::DesktopClient) {
            out.action = FilterAction::ShowHide;
        }
    } else if (event.kind == Kind::KeyDown && context.loginExists) {
        if (event.key == platform::vk::F5) {
            if (context.loginShowing && context.loginHasBrowser && !context.gameRunning &&
                !context.gameShowing) {
                out.action = FilterAction::ReloadLoginPage;
            }
        } else if (event.key == platform::vk::F12 && context.debugKeysEnabled) {
            out.action = FilterAction::OpenLoginPageUrl;
        }
    }

    // An action chosen above survives this return; only the routing is refused.
    if (!context.gameHasBrowser || !event.targetInGameBrowser) {
        out.handled = false;
        return out;
    }
    out.routeToBrowser = true;
    out.handled = true;
    // The message still goes to the browser and counts as handled, but without accelerator
    // translation.
    if (context.gameBrowserBusy || !context.inPlaceObjectAvailable) {
        return out;
    }
    if (event.kind == Kind::KeyDown || event.kind == Kind::KeyUp) {
        if (IsSwallowedKey(event.key)) {
            return out;
        }
        if (IsPassThroughKey(event.key)) {
            // Enter and Escape keep routeToBrowser set although they are reported as unhandled.
            out.handled = false;
            return out;
        }
    }
    out.translateAccelerator = true;
    return out;
}

}  // namespace hxz::game
