/*
 * Runs the cleaning dialog from typed word to started script. The edit box's text goes through
 * WordOf: YES unlocks the button, the other words act at once. A click gathers its choices in a
 * Run, which passes through the browser cache, the page data and the script, each step starting
 * the next. The browser steps answer through callbacks that hold alive_ weakly, so an answer that
 * comes after the dialog is destroyed ends the chain, and no script is started.
 */
#include "cache/Tclearfrm.h"

#include <utility>

#include "app/BuildProfile.h"
#include "game/GameFrame.h"

namespace hxz::cache {

Tclearfrm::Tclearfrm(app::Context& context, app::WindowHost& host)
    : FormWindow(context, host,
                 {"Tclearfrm", app::ui::ClearButtonCaption, {0, 0, 318, 231}, false}) {
    // Created in the tab order.
    chkclearIE_ = form_->CreateCheckBox({24, 16, 129, 17});
    chkclearFlash_ = form_->CreateCheckBox({176, 16, 121, 17});
    lblHitt_ = form_->CreateLabel({24, 49, 264, 39}, {"Tahoma", -11, 0});
    edtYes_ = form_->CreateEdit({24, 111, 121, 21});
    btnclear_ = form_->CreateButton({176, 111, 97, 32});
    mmoLog_ = form_->CreateMemo({2, 149, 313, 79});
    chkclearIE_->SetChecked(false);
    chkclearFlash_->SetChecked(true);
    btnclear_->SetEnabled(false);
    // Connected after the starting states are set, so building the dialog cannot set off a
    // handler.
    edtYes_->onChange = [this] { edtYesChange(); };
    btnclear_->onClick = [this] { btnclearClick(); };
    form_->events.onShow = [this] { FormShow(); };
    // Must follow the creation of the controls, whose captions it sets.
    FormCreate();
}

void Tclearfrm::FormCreate() {
    form_->SetBounds(platform::CentreOver(form_->Bounds(), context_.platform.app.Screen(),
                                          platform::Rounding::TowardZero));
    chkclearIE_->SetCaption(app::ui::ClearIeCheckCaption);
    chkclearFlash_->SetCaption(app::ui::ClearFlashCheckCaption);
    lblHitt_->SetCaption(app::ui::ClearConfirmHint);
    btnclear_->SetCaption(app::ui::ClearButtonCaption);
}

void Tclearfrm::FormShow() {
    // Above the login window, which keeps itself top-most while the modal dialog is up.
    form_->SetTopMost(true);
    form_->SetForeground();
    // Each showing starts locked, so YES has to be typed again; the check boxes and the log are
    // left as they were.
    btnclear_->SetEnabled(false);
    edtYes_->SetText("");
}

void Tclearfrm::ShowDialog() {
    // ShowModal must not be entered a second time while the first call is still running.
    if (form_->Modal()) {
        form_->SetForeground();
        return;
    }
    form_->ShowModal();
}

// The maintenance words empty the box before acting, so the same word can be typed again. Should
// SetText raise onChange, the nested call sees an empty text, which is None, and does nothing.
void Tclearfrm::edtYesChange() {
    switch (WordOf(edtYes_->Text())) {
        case Word::Yes:
            btnclear_->SetEnabled(true);
            break;
        case Word::Src:
            edtYes_->SetText("");
            host_.SavePageSources();
            break;
        case Word::Size:
            // With no game window showing, the word stays in the box and nothing moves.
            if (host_.GameShowing()) {
                edtYes_->SetText("");
                PlaceGameWindow();
            }
            break;
        case Word::Debug:
            edtYes_->SetText("");
            host_.ToggleDebugKeys();
            break;
        case Word::Dns:
            edtYes_->SetText("");
            context_.platform.shell.OpenHostsFile(form_->Handle());
            break;
        case Word::Tmp:
            edtYes_->SetText("");
            context_.platform.shell.OpenFolder(context_.platform.sys.TempFolder(), form_->Handle());
            break;
        case Word::None:
            break;
    }
}

void Tclearfrm::PlaceGameWindow() {
    // Read at each SIZE, so values saved since the last one count.
    const game::SavedGeometry saved =
        game::ReadSavedGeometry(context_.platform.profiles, context_.start.UpdateParamPath);
    host_.SetGameBounds(SizeWordBounds(context_.platform.app.Screen(), saved));
}

void Tclearfrm::btnclearClick() {
    platform::System& sys = context_.platform.sys;
    // Shared, because the answers may come after this method has returned. The choices are fixed
    // here, so a box ticked later does not alter a run under way.
    auto run = std::make_shared<Run>();
    run->kind = context_.platform.shell.Scripts();
    run->ie = chkclearIE_->Checked();
    run->flash = chkclearFlash_->Checked();
    const std::string folder = sys.TempFolder();
    // Joined without a delimiter, so the temp folder's path has to end in one.
    run->places.scriptPath =
        folder + CleanupScriptName(run->kind, sys.TickCount(), sys.Random(kScriptRandomRange));
    run->places.home = sys.ExpandEnvironment("%HOMEDRIVE%%HOMEPATH%");
    run->places.systemDrive = sys.ExpandEnvironment("%SystemDrive%");
    run->folder = run->kind == ScriptKind::Batch ? run->places.systemDrive : folder;

    // Locked before the first request goes out, so another run needs YES typed again.
    btnclear_->SetEnabled(false);
    edtYes_->SetText("");

    if (!run->ie) {
        CleanFlash(run);
        return;
    }
    mmoLog_->AppendLine(app::ui::ClearIeLogLine);
    std::weak_ptr<char> alive = alive_;
    context_.platform.browserData.ClearCache(
        [this, alive, run](const platform::BrowserData::Cleared& cleared) {
            // Tested before any member is used: the lambda holds the dialog as a bare pointer,
            // which dangles once the dialog is gone.
            if (alive.expired()) {
                return;
            }
            // An error is only noted; the count is still logged and the remaining steps still run.
            if (!cleared.error.empty()) {
                mmoLog_->AppendLine(app::ui::ClearIeApiErrorPrefix + cleared.error);
            }
            mmoLog_->AppendLine(app::ui::ClearIeApiCountPrefix + std::to_string(cleared.count));
            CleanFlash(run);
        });
}

void Tclearfrm::CleanFlash(const std::shared_ptr<Run>& run) {
    if (!run->flash) {
        CleanDnsAndStartScript(*run);
        return;
    }
    mmoLog_->AppendLine(app::ui::ClearFlashLogLine);
    std::weak_ptr<char> alive = alive_;
    // The script starts only from this answer, so the page data request is finished by then.
    context_.platform.browserData.ClearPageData([this, alive, run] {
        if (!alive.expired()) {
            CleanDnsAndStartScript(*run);
        }
    });
}

// Also reached with both boxes clear; the script then just flushes the resolver cache and deletes
// itself.
void Tclearfrm::CleanDnsAndStartScript(const Run& run) {
    mmoLog_->AppendLine(app::ui::ClearDnsLogLine);
    platform::Shell& shell = context_.platform.shell;
    const std::string& path = run.places.scriptPath;
    // Written before it is started, with the lines matching the choices made at the click. The
    // script removes its own file, so nothing is deleted here.
    shell.WriteScript(path, CleanupScriptLines(run.kind, run.ie, run.flash, run.places));
    shell.StartScript(path, {}, run.folder);
}

}  // namespace hxz::cache
