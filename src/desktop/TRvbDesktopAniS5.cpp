#include "desktop/TRvbDesktopAniS5.h"

#include <algorithm>
#include <vector>

#include "app/BuildProfile.h"
#include "desktop/DesktopAni.h"
#include "platform/Paths.h"

namespace hxz::desktop {
namespace {

// The picture stored with the form, and the optional resource that replaces it.
constexpr const char* kStoredPicture = "desktopani";
constexpr const char* kReplacementPicture = "gifres";
// A frame that names no delay stays this long, as browsers show such pictures.
constexpr int kDefaultFrameDelayMs = 100;

int DelayOf(const std::vector<platform::Picture::Frame>& frames, int index) {
    const int delay = frames[static_cast<std::size_t>(index)].delayMs;
    return delay > 0 ? delay : kDefaultFrameDelayMs;
}

}  // namespace

TRvbDesktopAniS5::TRvbDesktopAniS5(app::Context& context, app::WindowHost& host)
    : FormWindow(context, host, {kDesktopAniClassName, "RvbDesktopAniS5", {0, 0, 201, 125}, true}) {
    platform::Application& app = context_.platform.app;
    img1_ = form_->CreatePicture({0, 0, 105, 105});
    if (const auto stored = context_.platform.resources.Find(kStoredPicture)) {
        img1_->Load(*stored);
    }
    pm1_ = app.CreatePopupMenu();
    mniN1 = pm1_->AddItem(app::ui::AniMenuStartGameCaption, "", [this] { mniN1Click(); });
    mniclose = pm1_->AddItem(app::ui::AniMenuStopCaption, "", [this] { mnicloseClick(); });
    tmrAni_ = app.CreateTimer([this] { tmrAniTimer(); });
    img1_->onDoubleClick = [this] { img1DblClick(); };
    img1_->onMouseDown = [this](int button, int x, int y) { img1MouseDown(button, x, y); };
    platform::FormEvents& e = form_->events;
    // The form's own area behind the picture acts as the picture does.
    e.onMouseDown = [this](int button, int x, int y) { img1MouseDown(button, x, y); };
    e.onMinimizeQuery = [](bool& allow) { allow = false; };
    form_->SetTaskbarButton(false);
    form_->SetDoubleBuffered(true);
    FormCreate();
}

void TRvbDesktopAniS5::FormCreate() {
    app::Context& l = context_;
    const app::BuildProfile& profile = context_.profile;
    if (const auto replacement = l.platform.resources.Find(kReplacementPicture)) {
        img1_->Load(*replacement);  // a picture that does not decode leaves the stored one
    }
    const int width = img1_->ImageWidth();
    const int height = img1_->ImageHeight();
    img1_->SetBounds({0, 0, width, height});
    StartAnimation();

    if (profile.DesktopAniAutostart) {
        RegisterAutostart(l);
    }

    const std::string ownPath = l.platform.sys.ProgramPath();
    launcherPath_ = l.platform.profiles.ReadString(ownPath + ".ini", "setup", "srcpath", ownPath);

    pm1_->SetItemCaption(mniN1, app::ui::AniMenuStartGameCaption);
    pm1_->SetItemCaption(mniclose, app::ui::AniMenuStopCaption);

    const platform::Rect screen = l.platform.app.Screen();
    const std::vector<platform::Rect> workAreas = l.platform.app.WorkAreas();
    const int workHeight = workAreas.empty() ? screen.height : workAreas.front().height;
    form_->SetBounds({screen.width - 2 * width, workHeight - 2 * height, width, height});

    if (profile.DesktopAniLaunchOnAutorun && l.start.AutoRun) {
        StartLauncher();
    }
}

void TRvbDesktopAniS5::StartAnimation() {
    const std::vector<platform::Picture::Frame> frames = img1_->Frames();
    tmrAni_->SetEnabled(false);
    if (frames.size() < 2) {
        return;
    }
    img1_->ShowFrame(0);
    tmrAni_->SetInterval(static_cast<std::uint32_t>(DelayOf(frames, 0)));
    tmrAni_->SetEnabled(true);
}

void TRvbDesktopAniS5::tmrAniTimer() {
    const std::vector<platform::Picture::Frame> frames = img1_->Frames();
    if (frames.size() < 2) {
        tmrAni_->SetEnabled(false);
        return;
    }
    const int next = (img1_->ShownFrame() + 1) % static_cast<int>(frames.size());
    img1_->ShowFrame(next);
    tmrAni_->SetInterval(static_cast<std::uint32_t>(DelayOf(frames, next)));
}

void TRvbDesktopAniS5::StartLauncher() {
    std::string folder = platform::FolderOf(launcherPath_, '\\');
    if (!folder.empty()) {
        folder.pop_back();
    }
    // A launcher that does not start is not reported.
    context_.platform.shell.StartProgram(launcherPath_, " ", folder, form_->Handle());
}

void TRvbDesktopAniS5::img1DblClick() {
    StartLauncher();
}

void TRvbDesktopAniS5::mniN1Click() {
    StartLauncher();
}

void TRvbDesktopAniS5::img1MouseDown(int button, int /*x*/, int /*y*/) {
    // The right button opens the menu; the others drag the figure.
    if (button == platform::kRightButton) {
        pm1_->Popup();
        return;
    }
    form_->BeginDragMove();
}

void TRvbDesktopAniS5::mnicloseClick() {
    const auto answer = context_.platform.app.ShowMessageBox(
        {app::ui::QuitConfirmPrompt, app::ui::QuitConfirmCaption, platform::MsgButtons::OkCancel,
         platform::MsgIcon::Question, 1, form_->Handle()});
    if (answer == platform::MsgResult::Ok) {
        context_.platform.app.Terminate();
    }
}

}  // namespace hxz::desktop
