// The cache-cleaning dialog: cleans the browser cache, the Flash files and the resolver cache
// once the user typed YES, and answers the maintenance words SRC, SIZE, DEBUG, DNS and TMP.
#pragma once

#include <memory>
#include <string>

#include "app/FormWindow.h"
#include "cache/CacheCleaning.h"
#include "platform/Controls.h"

namespace hxz::cache {

class Tclearfrm : public app::FormWindow {
public:
    Tclearfrm(app::Context& context, app::WindowHost& host);

    void FormCreate();
    void FormShow();
    void edtYesChange();
    void btnclearClick();

    // Shows the dialog modally; when it is up already, brings it to the front.
    void ShowDialog();

    platform::CheckBox& chkclearIE() const { return *chkclearIE_; }
    platform::CheckBox& chkclearFlash() const { return *chkclearFlash_; }
    platform::Label& lblHitt() const { return *lblHitt_; }
    platform::Edit& edtYes() const { return *edtYes_; }
    platform::Button& btnclear() const { return *btnclear_; }
    platform::Memo& mmoLog() const { return *mmoLog_; }

private:
    // One click's cleaning, carried across the browser-data answers.
    struct Run {
        ScriptKind kind = ScriptKind::Batch;
        bool ie = false;
        bool flash = false;
        ScriptPlaces places;
        std::string folder;  // the script's working folder
    };
    void CleanFlash(const std::shared_ptr<Run>& run);
    void CleanDnsAndStartScript(const Run& run);
    void PlaceGameWindow();

    std::unique_ptr<platform::CheckBox> chkclearIE_;
    std::unique_ptr<platform::CheckBox> chkclearFlash_;
    std::unique_ptr<platform::Label> lblHitt_;
    std::unique_ptr<platform::Edit> edtYes_;
    std::unique_ptr<platform::Button> btnclear_;
    std::unique_ptr<platform::Memo> mmoLog_;
    // Answers that arrive after the dialog is gone are dropped.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace hxz::cache
