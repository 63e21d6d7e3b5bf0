// Translation between X keysyms (GDK keyvals share their numbers) and Windows virtual-key
// codes, which is how the launcher names keys in its messages.
#pragma once

#include <cstdint>

namespace hxz::platform::gtk {

// The virtual-key code of a keysym; 0 when the key has none the launcher could name.
// Letters map without regard to case, as Windows names keys, not characters.
std::uint32_t VirtualKeyFromKeysym(unsigned int keysym);

// The keysym that produces a virtual-key code; 0 when unknown.
unsigned int KeysymFromVirtualKey(std::uint32_t virtualKey);

}  // namespace hxz::platform::gtk
