// The game as the launcher knows it: whether it runs, its zone and address, and the debug keys.
// The game window is its only writer; every other part reads it.
#pragma once

#include <string>

namespace hxz::game {

class Tkplgamefrm;

class GameSession {
public:
    bool Running() const { return running_; }
    const std::string& Zone() const { return zone_; }
    // The address the game window shows.
    const std::string& Address() const { return address_; }
    // F12 opens the login page in the shell; switched by the cache dialog's DEBUG word.
    bool DebugKeys() const { return debugKeys_; }

private:
    friend class Tkplgamefrm;
    bool running_ = false;
    std::string zone_;
    std::string address_;
    bool debugKeys_ = false;
};

}  // namespace hxz::game
