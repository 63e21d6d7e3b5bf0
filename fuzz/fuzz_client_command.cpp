// Addresses the game page opens: the client command, its screen request and the navigation
// kinds.
#include "FuzzSupport.h"
#include "app/BuildProfile.h"
#include "game/GamePage.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const app::BuildProfile profile = app::FinishBuildProfile(app::BuiltInProfile());
    const std::string url = fuzz::Text(data, size);
    if (auto command = game::ParseClientCommand(url)) {
        for (int width : {0, 800, 1366}) {
            game::ParseScreen(command->screen, width, 728);
        }
    }
    game::ParseScreen(url, 1366, 728);
    game::ClassifyGameNavigation(url, profile);
    return 0;
}
