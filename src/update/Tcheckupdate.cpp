/*
 * Turns the update worker's shared state into what the progress window shows, one timer tick at a
 * time. tmr1Timer reads the shared fields, DecideProgress maps them to a ProgressStep without
 * touching any control, and the tick then applies that step in a fixed order: bar, version, timer,
 * label, question, placement, closing. The login window is disabled when this window appears and
 * enabled again when a finishing step hides it. The constructor leaves the timer disabled, so
 * polling begins once it is enabled through tmr1().
 */
#include "update/Tcheckupdate.h"

#include "app/BuildProfile.h"
#include "app/Text.h"
#include "update/SwapScript.h"
#include "update/UpdateShared.h"

namespace hxz::update {

ProgressStep DecideProgress(const ProgressInput& input) {
    ProgressStep step;
    if (!input.started) {
        // Before the worker has started, the label is the sole change, so the timer keeps polling.
        step.label = app::ui::UpdateWaitingLabel;
        return step;
    }
    using enum UpdateState;
    const UpdateState s = input.state;
    switch (s) {
        case Starting:
            step.label = app::ui::UpdateStateStarting;
            break;
        case Fetching:
            step.label = app::ui::UpdateStateFetching;
            break;
        case UpToDate:
            step.label = app::ui::UpdateStateUpToDate;
            step.refreshVersion = true;
            break;
        case Downloading: {
            step.label = app::ui::UpdateStateDownloading;
            const std::int64_t maximum = static_cast<std::uint32_t>(input.total);
            step.barMaximum = maximum;
            // The position is capped at the maximum: with a total of 1000, a count of 1200 gives
            // 1000.
            step.barPosition = input.done < maximum ? input.done : maximum;
            break;
        }
        case Downloaded:
            step.barAtMaximum = true;
            step.label = app::ui::UpdateStateDownloaded;
            break;
        case Stored:
            step.barAtMaximum = true;
            step.label = app::ui::UpdateStateUpdated;
            break;
        case SwapOnExit:
            step.barAtMaximum = true;
            step.stopTimer = true;
            step.label = app::ui::UpdateReadyLabel;
            step.ask = Question::Ready;
            break;
        case SwapNow:
            step.barAtMaximum = true;
            step.stopTimer = true;
            step.label = app::ui::UpdatePendingLabel;
            step.ask = Question::Pending;
            break;
        case Restarting:
            // No label is set here, so the window keeps the text of the previous tick.
            step.barAtMaximum = true;
            step.stopTimer = true;
            break;
        case Failed:
            step.label = input.statusText;
            break;
        default:
            // Finished lands here, so a status text of "x" is shown as "x:-2".
            step.label = input.statusText + ":" + std::to_string(Code(s));
            break;
    }
    step.showCentred = s == Downloading || s == Downloaded || s == Stored;
    // Failed, Finished and any other negative code end the poll as well.
    step.finish =
        s == UpToDate || s == SwapOnExit || s == SwapNow || s == Restarting || Code(s) < 0;
    // Finishing implies stopping the timer, so UpToDate and the negative codes need not set
    // stopTimer in their own cases.
    if (step.finish) {
        step.stopTimer = true;
    }
    return step;
}

Tcheckupdate::Tcheckupdate(app::Context& context, app::WindowHost& host, UpdateShared& shared)
    : FormWindow(context, host,
                 {"Tcheckupdate", app::ui::UpdateWindowCaption, {0, 0, 347, 90}, true}),
      shared_(shared),
      tmr1_(context.platform.app.CreateTimer([this] { tmr1Timer(); })),
      lbl1_(form_->CreateLabel({8, 8, 48, 13}, {"Tahoma", -11, 0})),
      pb1_(form_->CreateProgressBar({8, 32, 319, 23})) {
    pb1_->SetRange(0, 100);
    tmr1_->SetInterval(500);
    tmr1_->SetEnabled(false);
    form_->events.onShow = [this] { FormShow(); };
    FormCreate();
}

void Tcheckupdate::FormCreate() {
    form_->SetCaption(app::ui::UpdateWindowCaption);
    lbl1_->SetCaption(app::ui::UpdateLabelInitial);
    // This first position is relative to the screen; tmr1Timer moves the window over the login
    // window later, when a step asks for it.
    form_->SetBounds(platform::CentreOver(form_->Bounds(), context_.platform.app.Screen(),
                                          platform::Rounding::HalfToEven));
}

void Tcheckupdate::FormShow() {
    form_->SetTopMost(true);
}

void Tcheckupdate::ShowOverLogin() {
    // The visibility check lets repeated ticks call this freely: login is disabled on the tick
    // that shows the window, not again on later ones.
    if (!form_->Visible()) {
        form_->Show();
        SetLoginEnabled(false);
    }
}

void Tcheckupdate::SetLoginEnabled(bool enabled) {
    loginDisabled_ = !enabled;
    host_.EnableLogin(enabled);
}

void Tcheckupdate::Finish() {
    // Reached also when the window was not shown, for example when the state goes from Fetching
    // straight to UpToDate.
    SetLoginEnabled(true);
    tmr1_->SetEnabled(false);
    form_->Hide();
}

void Tcheckupdate::tmr1Timer() {
    try {
        UpdateShared& shared = shared_;
        // The shared fields are read one after another, not as one snapshot, so the worker may
        // move on between two reads. The rest of the tick works from this one step and does not
        // look at the state again.
        const ProgressStep step =
            DecideProgress({shared.Started, shared.State.load(), shared.StatusText.Get(),
                            shared.DownloadTotal, shared.DownloadDone});
        if (step.barMaximum) {
            // The range goes first, so that the position is set against the new download size and
            // not the previous range.
            pb1_->SetRange(0, static_cast<int>(*step.barMaximum));
            pb1_->SetPosition(static_cast<int>(step.barPosition));
        }
        if (step.barAtMaximum) {
            // Uses whatever range is in force, so the bar fills even if no tick saw the download:
            // with the initial range the position becomes 100.
            pb1_->SetPosition(pb1_->Maximum());
        }
        if (step.refreshVersion) {
            host_.ShowProgramVersion();
        }
        if (step.stopTimer) {
            // The timer must stop before the question below is shown, or a tick arriving while the
            // box is open could ask a second time.
            tmr1_->SetEnabled(false);
        }
        // With a question pending, the label waits until the window has been shown, below.
        if (step.label && step.ask == Question::None) {
            lbl1_->SetCaption(*step.label);
        }
        if (step.ask != Question::None) {
            ShowOverLogin();
            // Both cases of DecideProgress that set a question also set a label, so the optional
            // holds a value here.
            lbl1_->SetCaption(*step.label);
            const bool ready = step.ask == Question::Ready;
            const std::string prompt =
                app::Format(ready ? app::ui::UpdateReadyPrompt : app::ui::UpdatePendingPrompt,
                            {context_.profile.GameTitleFormat});
            const auto answer = context_.platform.app.ShowMessageBox(
                {prompt, ready ? app::ui::UpdateReadyCaption : app::ui::UpdatePendingCaption,
                 platform::MsgButtons::OkCancel, platform::MsgIcon::Question, 0, form_->Handle()});
            // Any other answer falls through to Finish below, because both questions come with
            // finish set: the window closes and login is enabled again.
            if (answer == platform::MsgResult::Ok) {
                RestartNow(context_, shared_);
                context_.platform.sys.ExitProcessNow(0);
            }
        }
        if (step.showCentred) {
            ShowOverLogin();
            // Done on each tick of these states, so the window follows a login window that has
            // moved. Without login bounds it stays where it is.
            if (const std::optional<platform::Rect> login = host_.LoginBounds()) {
                form_->SetBounds(
                    platform::CentreOver(form_->Bounds(), *login, platform::Rounding::HalfToEven));
            }
        }
        if (step.finish) {
            Finish();
        }
    } catch (...) {
        // A failed tick is dropped; the next one tries again.
    }
}

}  // namespace hxz::update
