#include "platform/gtk/KeyCodes.h"

#include <utility>

namespace hxz::platform::gtk {

namespace {

// Keys outside the contiguous ranges handled in code. The first row for a virtual-key code is
// the keysym used when grabbing it.
constexpr std::pair<unsigned int, std::uint32_t> kKeys[] = {
    {0xff08, 0x08},  // BackSpace
    {0xff09, 0x09},  // Tab
    {0xfe20, 0x09},  // ISO_Left_Tab (Shift+Tab)
    {0xff0d, 0x0D},  // Return
    {0xff8d, 0x0D},  // KP_Enter
    {0xffe1, 0x10},  // Shift_L
    {0xffe2, 0x10},  // Shift_R
    {0xffe3, 0x11},  // Control_L
    {0xffe4, 0x11},  // Control_R
    {0xffe9, 0x12},  // Alt_L
    {0xffea, 0x12},  // Alt_R
    {0xff13, 0x13},  // Pause
    {0xffe5, 0x14},  // Caps_Lock
    {0xff1b, 0x1B},  // Escape
    {0x0020, 0x20},  // space
    {0xff55, 0x21},  // Prior
    {0xff56, 0x22},  // Next
    {0xff57, 0x23},  // End
    {0xff50, 0x24},  // Home
    {0xff51, 0x25},  // Left
    {0xff52, 0x26},  // Up
    {0xff53, 0x27},  // Right
    {0xff54, 0x28},  // Down
    {0xff61, 0x2C},  // Print
    {0xff63, 0x2D},  // Insert
    {0xffff, 0x2E},  // Delete
    {0xffeb, 0x5B},  // Super_L
    {0xffec, 0x5C},  // Super_R
    {0xff67, 0x5D},  // Menu
    {0xffaa, 0x6A},  // KP_Multiply
    {0xffab, 0x6B},  // KP_Add
    {0xffac, 0x6C},  // KP_Separator
    {0xffad, 0x6D},  // KP_Subtract
    {0xffae, 0x6E},  // KP_Decimal
    {0xffaf, 0x6F},  // KP_Divide
    {0xff7f, 0x90},  // Num_Lock
    {0xff14, 0x91},  // Scroll_Lock
    {0x003b, 0xBA},  // semicolon
    {0x003d, 0xBB},  // equal
    {0x002c, 0xBC},  // comma
    {0x002d, 0xBD},  // minus
    {0x002e, 0xBE},  // period
    {0x002f, 0xBF},  // slash
    {0x0060, 0xC0},  // grave
    {0x005b, 0xDB},  // bracketleft
    {0x005c, 0xDC},  // backslash
    {0x005d, 0xDD},  // bracketright
    {0x0027, 0xDE},  // apostrophe
    {0xff9f, 0x2E},  // KP_Delete
    {0xff9e, 0x2D},  // KP_Insert
    {0xff95, 0x24},  // KP_Home
};

constexpr unsigned int kKeysymF1 = 0xffbe;
constexpr unsigned int kKeysymF24 = 0xffd5;
constexpr unsigned int kKeysymKp0 = 0xffb0;
constexpr unsigned int kKeysymKp9 = 0xffb9;
constexpr std::uint32_t kVkF1 = 0x70;
constexpr std::uint32_t kVkF24 = 0x87;
constexpr std::uint32_t kVkNumpad0 = 0x60;
constexpr std::uint32_t kVkNumpad9 = 0x69;

}  // namespace

std::uint32_t VirtualKeyFromKeysym(unsigned int keysym) {
    if (keysym >= 'a' && keysym <= 'z') {
        return keysym - 'a' + 'A';
    }
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) {
        return keysym;
    }
    if (keysym >= kKeysymF1 && keysym <= kKeysymF24) {
        return keysym - kKeysymF1 + kVkF1;
    }
    if (keysym >= kKeysymKp0 && keysym <= kKeysymKp9) {
        return keysym - kKeysymKp0 + kVkNumpad0;
    }
    for (const auto& [sym, vk] : kKeys) {
        if (sym == keysym) {
            return vk;
        }
    }
    return 0;
}

unsigned int KeysymFromVirtualKey(std::uint32_t virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        return virtualKey - 'A' + 'a';
    }
    if (virtualKey >= '0' && virtualKey <= '9') {
        return virtualKey;
    }
    if (virtualKey >= kVkF1 && virtualKey <= kVkF24) {
        return virtualKey - kVkF1 + kKeysymF1;
    }
    if (virtualKey >= kVkNumpad0 && virtualKey <= kVkNumpad9) {
        return virtualKey - kVkNumpad0 + kKeysymKp0;
    }
    for (const auto& [sym, vk] : kKeys) {
        if (vk == virtualKey) {
            return sym;
        }
    }
    return 0;
}

}  // namespace hxz::platform::gtk
