// One behaviour of the user-interface seam, held against every backend.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "UiContract.h"
#include "platform/Controls.h"

namespace hxz::contract {
namespace {

using platform::Application;
using platform::Form;
using platform::FormSpec;
using platform::MsgButtons;
using platform::MsgResult;
using platform::Rect;
using platform::WindowState;

// A 3 x 2 PNG and a 1 x 1 GIF of two frames shown 100 ms and 200 ms.
constexpr char kPngBytes[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00"
    "\x00\x02\x08\x06\x00\x00\x00\x9d\x74\x66\x1a\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\xf0\x1f\x86\x19\x90\x39\x00\x9b\x7e\x0b\xf5\x72\xb0\xb9\x3c\x00\x00\x00\x00"
    "\x49\x45\x4e\x44\xae\x42\x60\x82";
const std::string kPng(kPngBytes, sizeof kPngBytes - 1);
constexpr char kGifBytes[] =
    "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xff\x0b"
    "\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x21\xf9\x04\x00\x0a\x00"
    "\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x21\xf9\x04\x00\x14"
    "\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
const std::string kGif(kGifBytes, sizeof kGifBytes - 1);

class UiContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = Backend().NotApplicable(
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
            GTEST_SKIP() << why;
        }
        app = Backend().NewApplication();
        app->SetExceptionHandler([](std::exception_ptr) { ADD_FAILURE() << "a handler threw"; });
        main = app->CreateForm({"HxzContractMain", "main", {40, 40, 320, 200}, true});
    }

    // Runs body from inside the message loop; the loop runs until something terminates it,
    // or fails the test after ten seconds.
    void RunInsideLoop(std::function<void()> body) {
        auto watchdog = app->CreateTimer([this] {
            ADD_FAILURE() << "the loop did not end";
            app->Terminate();
        });
        watchdog->SetInterval(10000);
        watchdog->SetEnabled(true);
        main->events.onShow = [this, body] { app->Post(body); };
        app->Run();
    }

    std::unique_ptr<Application> app;
    std::unique_ptr<Form> main;
};

TEST_F(UiContract, TheFirstFormIsTheMainFormAndClosingItEndsTheLoop) {
    auto other = app->CreateForm({"HxzContractOther", "other", {0, 0, 100, 100}, true});
    EXPECT_EQ(app->MainForm(), main.get());
    int closes = 0;
    other->events.onClose = [&] { ++closes; };
    std::vector<std::string> events;
    bool allow = false;
    main->events.onCloseQuery = [&](bool& answer) {
        events.push_back("query");
        answer = allow;
    };
    main->events.onHide = [&] { events.push_back("hide"); };
    main->events.onClose = [&] { events.push_back("close"); };
    RunInsideLoop([&] {
        other->Show();
        other->Close();  // not the main form: the loop goes on
        EXPECT_FALSE(other->Visible());
        EXPECT_FALSE(app->Terminated());
        main->Close();  // refused by its close query
        EXPECT_TRUE(main->Visible());
        EXPECT_FALSE(app->Terminated());
        allow = true;
        main->Close();
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"query", "query", "hide", "close"}));
    EXPECT_TRUE(app->Terminated());
    EXPECT_FALSE(main->Visible());
    app->Run();  // returns at once once the application has ended
}

TEST_F(UiContract, MaximiseTakesTheGivenBoundsAndRestoreGivesTheOldOnesBack) {
    std::vector<WindowState> changes;
    main->events.onStateChange = [&] { changes.push_back(main->State()); };
    RunInsideLoop([&] {
        const Rect normal = main->Bounds();
        const Rect area = app->WorkAreas().at(0);
        EXPECT_GT(area.width, 0);
        EXPECT_GT(area.height, 0);
        const Rect maximised{area.left, area.top, area.width, area.height};
        main->Maximize(maximised);
        EXPECT_EQ(main->State(), WindowState::Maximized);
        EXPECT_EQ(main->Bounds(), maximised);
        main->Restore();
        EXPECT_EQ(main->State(), WindowState::Normal);
        EXPECT_EQ(main->Bounds(), normal);
        main->Restore();  // already normal: nothing happens
        main->Minimize();
        EXPECT_EQ(main->State(), WindowState::Minimized);
        main->Restore();
        EXPECT_EQ(main->State(), WindowState::Normal);
        app->Terminate();
    });
    EXPECT_EQ(changes, (std::vector<WindowState>{WindowState::Maximized, WindowState::Normal,
                                                 WindowState::Minimized, WindowState::Normal}));
}

TEST_F(UiContract, AModalFormDisablesItsOwnerAndAnswersWithItsResult) {
    std::unique_ptr<Form> dialog;
    bool ownerEnabledMeanwhile = true;
    int first = 0;
    int second = 0;
    RunInsideLoop([&] {
        FormSpec design{"HxzContractDialog", "dialog", {60, 60, 200, 120}, true};
        design.owner = main.get();
        dialog = app->CreateForm(design);
        dialog->events.onShow = [&] {
            app->Post([&] {
                ownerEnabledMeanwhile = main->Enabled();
                dialog->EndModal(7);
            });
        };
        first = dialog->ShowModal();
        EXPECT_TRUE(main->Enabled());
        EXPECT_FALSE(dialog->Visible());
        // Closed by the user instead: the cancel result.
        dialog->events.onShow = [&] { app->Post([&] { dialog->Close(); }); };
        second = dialog->ShowModal();
        app->Terminate();
    });
    EXPECT_FALSE(ownerEnabledMeanwhile);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, Form::kModalCancel);
    EXPECT_EQ(app->MainForm(), main.get()) << "a later form never takes over";
}

TEST_F(UiContract, TheEndOfTheLoopDismissesAMessageBoxWithTheSafeAnswer) {
    MsgResult answer = MsgResult::Yes;
    RunInsideLoop([&] {
        app->Post([&] { app->Terminate(); });
        answer = app->ShowMessageBox(
            {"text", "caption", MsgButtons::YesNo, platform::MsgIcon::Question, 0, main->Handle()});
    });
    EXPECT_EQ(answer, MsgResult::No);
}

TEST_F(UiContract, ATimerMayDestroyItselfFromItsHandler) {
    int ticks = 0;
    std::unique_ptr<platform::Timer> timer;
    RunInsideLoop([&] {
        timer = app->CreateTimer([&] {
            if (++ticks == 3) {
                timer.reset();
                app->Post([&] { app->Terminate(); });
            }
        });
        timer->SetInterval(1);
        timer->SetEnabled(true);
    });
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer, nullptr);
}

TEST_F(UiContract, ATimerStartsOffAndSwitchedOffFromItsHandlerTicksNoMore) {
    int ticks = 0;
    int witnessTicks = 0;
    std::unique_ptr<platform::Timer> timer;
    std::unique_ptr<platform::Timer> witness;
    RunInsideLoop([&] {
        timer = app->CreateTimer([&] {
            if (++ticks == 2) {
                timer->SetEnabled(false);
            }
        });
        EXPECT_FALSE(timer->Enabled());
        timer->SetInterval(1);
        timer->SetEnabled(true);
        // A slower timer running on shows the loop went on without the stopped one firing.
        witness = app->CreateTimer([&] {
            if (++witnessTicks == 5) {
                app->Terminate();
            }
        });
        witness->SetInterval(20);
        witness->SetEnabled(true);
    });
    EXPECT_EQ(witnessTicks, 5);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->Enabled());
}

TEST_F(UiContract, TasksPostedFromAnotherThreadRunOnTheLoopThreadInOrder) {
    std::vector<std::string> caught;
    app->SetExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.push_back(e.what());
        }
    });
    const std::thread::id loopThread = std::this_thread::get_id();
    constexpr int kTasks = 500;
    std::vector<int> ran;
    bool allOnLoopThread = true;
    std::thread worker;
    RunInsideLoop([&] {
        // The worker posts while the loop is already taking tasks off the queue; a task that
        // throws goes to the handler and the loop goes on.
        worker = std::thread([&] {
            app->Post([] { throw std::runtime_error("posted failure"); });
            for (int i = 0; i < kTasks; ++i) {
                app->Post([&, i] {
                    allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                    ran.push_back(i);
                    if (i == kTasks - 1) {
                        app->Terminate();
                    }
                });
            }
        });
    });
    worker.join();
    EXPECT_EQ(caught, std::vector<std::string>{"posted failure"});
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(allOnLoopThread);
}

TEST_F(UiContract, PostsAfterTheLoopEndedAreDropped) {
    int ran = 0;
    RunInsideLoop([&] {
        // Queued before the end: runs.
        std::thread([&] { app->Post([&] { ++ran; }); }).join();
        app->Post([&] { app->Terminate(); });
    });
    EXPECT_EQ(ran, 1);
    app->Post([&] { ++ran; });
    std::thread([&] { app->Post([&] { ++ran; }); }).join();
    Backend().Pump();
    EXPECT_EQ(ran, 1);
}

TEST_F(UiContract, StandardControlsKeepWhatTheyAreGiven) {
    auto bar = main->CreateProgressBar({8, 32, 200, 20});
    bar->SetRange(0, 50);
    bar->SetPosition(80);
    EXPECT_EQ(bar->Position(), 50) << "held at the maximum";
    bar->SetPosition(-3);
    EXPECT_EQ(bar->Position(), 0);
    bar->SetPosition(20);
    bar->SetRange(0, 10);
    EXPECT_EQ(bar->Position(), 10) << "a smaller range takes the position along";

    auto box = main->CreateCheckBox({8, 60, 120, 20});
    int clicks = 0;
    box->onClick = [&] { ++clicks; };
    box->SetCaption("option");
    box->SetChecked(true);
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(box->Caption(), "option");
    EXPECT_EQ(clicks, 0) << "setting the state is no click";

    auto edit = main->CreateEdit({8, 84, 120, 20});
    std::vector<std::string> changes;
    edit->onChange = [&] { changes.push_back(edit->Text()); };
    edit->SetText("星澜录 DEBUG");
    EXPECT_EQ(edit->Text(), "星澜录 DEBUG");
    EXPECT_EQ(changes, (std::vector<std::string>{"星澜录 DEBUG"}));

    auto button = main->CreateButton({140, 84, 80, 24});
    button->SetCaption("确定");
    button->SetDefault(true);
    button->SetCancel(true);
    EXPECT_EQ(button->Caption(), "确定");

    auto memo = main->CreateMemo({8, 110, 200, 60});
    memo->AppendLine("first");
    memo->AppendLine("第二");
    EXPECT_EQ(memo->Text(), "first\n第二\n");
    memo->SetText("");
    EXPECT_EQ(memo->Text(), "");

    for (platform::Control* control : std::initializer_list<platform::Control*>{
             bar.get(), box.get(), edit.get(), button.get(), memo.get()}) {
        control->SetVisible(false);
        EXPECT_FALSE(control->Visible());
        control->SetBounds({1, 2, 30, 40});
        EXPECT_EQ(control->Bounds(), (Rect{1, 2, 30, 40}));
    }
}

TEST_F(UiContract, TabGoesThroughTheControlsInTheOrderTheyWereCreated) {
    // Created in one order and placed in another: the order of creation counts. The label
    // takes no focus and the disabled button is passed over.
    auto box = main->CreateCheckBox({170, 150, 120, 20});
    auto label = main->CreateLabel({8, 8, 100, 16}, {"Tahoma", -11, 0});
    auto edit = main->CreateEdit({8, 110, 120, 20});
    auto disabled = main->CreateButton({8, 40, 80, 24});
    disabled->SetEnabled(false);
    auto button = main->CreateButton({170, 40, 80, 24});
    auto memo = main->CreateMemo({8, 136, 120, 56});
    const std::vector<platform::FocusableControl*> order{box.get(), edit.get(), button.get(),
                                                         memo.get()};
    const auto focused = [&] {
        int found = -1;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i]->HasFocus()) {
                EXPECT_EQ(found, -1) << "one control has the focus";
                found = static_cast<int>(i);
            }
        }
        return found;
    };
    std::vector<int> forward;
    std::vector<int> backward;
    int shown = -2;
    int afterFocus = -2;
    RunInsideLoop([&] {
        shown = focused();
        for (int i = 0; i < 5; ++i) {
            Backend().PressTab(*app, *main, false);
            forward.push_back(focused());
        }
        for (int i = 0; i < 5; ++i) {
            Backend().PressTab(*app, *main, true);
            backward.push_back(focused());
        }
        edit->Focus();
        Backend().PressTab(*app, *main, false);
        afterFocus = focused();
        app->Terminate();
    });
    EXPECT_EQ(shown, 0) << "a shown form gives the focus to its first control";
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 0, 1}));
    EXPECT_EQ(backward, (std::vector<int>{0, 3, 2, 1, 0}));
    EXPECT_EQ(afterFocus, 2) << "Tab goes on from the control the launcher focused";
}

TEST_F(UiContract, PicturesGiveTheirFramesAndDelays) {
    auto picture = main->CreatePicture({0, 0, 10, 10});
    EXPECT_FALSE(picture->Load("no picture"));
    EXPECT_EQ(picture->ImageWidth(), 0);

    ASSERT_TRUE(picture->Load(kPng));
    EXPECT_EQ(picture->ImageWidth(), 3);
    EXPECT_EQ(picture->ImageHeight(), 2);
    EXPECT_EQ(picture->Frames().size(), 1u);

    ASSERT_TRUE(picture->Load(kGif));
    const auto frames = picture->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].delayMs, 100);
    EXPECT_EQ(frames[1].delayMs, 200);
    picture->ShowFrame(1);
    EXPECT_EQ(picture->ShownFrame(), 1);
    picture->ShowFrame(5);  // no such frame: nothing changes
    EXPECT_EQ(picture->ShownFrame(), 1);
    EXPECT_FALSE(picture->Load("GIF89a cut short"));
    EXPECT_EQ(picture->Frames().size(), 2u) << "a failed load keeps the picture";
}

TEST_F(UiContract, BrowserQuestionsAnswerFromTheLoopAndNotOnceTheBrowserIsGone) {
    auto browser = main->CreateWebBrowser({0, 0, 200, 100});
    std::vector<std::string> answers;
    browser->PageSource([&](std::string text) { answers.push_back("source:" + text); });
    browser->ElementValueByName("account", [&](std::optional<std::string> text) {
        answers.push_back("value:" + text.value_or("(none)"));
    });
    EXPECT_TRUE(answers.empty()) << "never from inside the call";
    Backend().Pump();
    EXPECT_EQ(answers, (std::vector<std::string>{"source:", "value:(none)"})) << "no document yet";

    answers.clear();
    browser->PageSource([&](std::string text) { answers.push_back(text); });
    browser.reset();
    Backend().Pump();
    EXPECT_TRUE(answers.empty());
}

TEST_F(UiContract, FormsTakeTheirSettings) {
    main->SetEnabled(false);
    EXPECT_FALSE(main->Enabled());
    main->SetEnabled(true);
    EXPECT_TRUE(main->Enabled());
    main->SetMinimumSize(130, 50);
    main->SetTaskbarButton(false);
    main->SendToBottom();
    // Found by class name while hidden, without regard to case, and no more once it is gone.
    EXPECT_TRUE(app->TopLevelWindowExists("HxzContractMain"));
    EXPECT_TRUE(app->TopLevelWindowExists("hxzcontractmain"));
    EXPECT_FALSE(app->TopLevelWindowExists("HxzContractNoSuchClass"));
    auto gone = app->CreateForm({"HxzContractGone", "gone", {0, 0, 100, 100}, false});
    EXPECT_TRUE(app->TopLevelWindowExists("HxzContractGone"));
    gone.reset();
    Backend().Pump();
    EXPECT_FALSE(app->TopLevelWindowExists("HxzContractGone"));
    for (const char* title : {"6072星澜录极速登录器", "second"}) {
        app->SetTitle(title);
        EXPECT_EQ(app->Title(), title);
    }
    EXPECT_EQ(main->Caption(), "main");
}

}  // namespace
}  // namespace hxz::contract
