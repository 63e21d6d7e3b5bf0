// The desktop animation window: a borderless figure below the other windows that loops its
// animated picture, starts the launcher on a double click and is dragged with the mouse.
#pragma once

#include <memory>
#include <string>

#include "app/FormWindow.h"
#include "platform/Controls.h"

namespace hxz::desktop {

class TRvbDesktopAniS5 : public app::FormWindow {
public:
    TRvbDesktopAniS5(app::Context& context, app::WindowHost& host);

    void FormCreate();
    void img1DblClick();
    void img1MouseDown(int button, int x, int y);
    void mniN1Click();
    void mnicloseClick();
    // Shows the next frame of the picture when the shown one's delay is over.
    void tmrAniTimer();

    platform::Picture& img1() const { return *img1_; }
    platform::PopupMenu& pm1() const { return *pm1_; }
    platform::Timer& tmrAni() const { return *tmrAni_; }
    // The launcher a double click starts.
    const std::string& LauncherPath() const { return launcherPath_; }

    int mniN1 = -1;
    int mniclose = -1;

private:
    // Starts the launcher through the shell, in its own folder.
    void StartLauncher();
    // Runs the picture's frames on the timer; a still picture needs none.
    void StartAnimation();

    std::unique_ptr<platform::Picture> img1_;
    std::unique_ptr<platform::PopupMenu> pm1_;
    std::unique_ptr<platform::Timer> tmrAni_;
    std::string launcherPath_;
};

}  // namespace hxz::desktop
