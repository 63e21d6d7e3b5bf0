// One behaviour of the user-interface seam, held against every backend.
#include <gtest/gtest.h>

#include <cstdint>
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
// The length is given because the data holds zero bytes; the minus 1 leaves out the terminator
// that the literal adds.
const std::string kPng(kPngBytes, sizeof kPngBytes - 1);
constexpr char kGifBytes[] =
    "\x47\x49\x46\x38\x39\x61\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xff\x0b"
    "\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x21\xf9\x04\x00\x0a\x00"
    "\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x21\xf9\x04\x00\x14"
    "\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
// Built with its length for the same reason as kPng.
const std::string kGif(kGifBytes, sizeof kGifBytes - 1);

// A BMP of width x height 32-bit pixels of one colour (0xAARRGGBB), a format every backend
// decodes and a test can write by hand.
std::string Bmp(int width, int height, std::uint32_t argb = 0xFF336699) {
    std::string bytes;
    // Writes the lowest byte first, as the format demands. The default colour 0xFF336699 thus
    // becomes 99 66 33 FF in the file: blue, green, red, alpha.
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    // Four bytes a pixel make each row a multiple of four, so no padding is needed. For 40 x 30
    // this is 4800 bytes, and the file size below becomes 4854.
    const auto pixelBytes = static_cast<std::uint32_t>(width * height * 4);
    bytes += "BM";
    put(14 + 40 + pixelBytes, 4);  // file size
    put(0, 4);
    put(14 + 40, 4);  // where the pixels begin
    put(40, 4);       // the info header: its size, width, height (bottom-up), one plane,
    put(static_cast<std::uint32_t>(width), 4);  // 32 bits a pixel, no compression
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(32, 2);
    put(0, 4);
    put(pixelBytes, 4);
    put(2835, 4);  // 72 dots an inch
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // With one colour for all pixels, the order of the rows makes no difference.
    for (int i = 0; i < width * height; ++i) {
        put(argb, 4);
    }
    return bytes;
}

std::string Pointer(int button, int x, int y) {
    // Turns a button and a position into one text, such as "0 30,40" for button 0 at 30, 40, so
    // lists of pointer events compare and print simply.
    return std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y);
}

// Gives each test an application and a main form in the backend under test. Tests reach what the
// seam itself does not offer, such as clicks, key presses and pumping, through Backend().
class UiContract : public ::testing::Test {
protected:
    void SetUp() override {
        // A backend may decline a test by name. The skip leaves SetUp before an application is
        // created.
        if (const char* why = Backend().NotApplicable(
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
            GTEST_SKIP() << why;
        }
        app = Backend().NewApplication();
        // An exception from a handler fails the test instead of getting lost. The test of posted
        // tasks replaces this handler, because there a throw is expected.
        app->SetExceptionHandler([](std::exception_ptr) { ADD_FAILURE() << "a handler threw"; });
        // Created first so that it becomes the main form, which is what ends the loop when closed.
        // Its size leaves room for positions such as 200, 150 beside the controls placed by the
        // tests.
        main = app->CreateForm({"HxzContractMain", "main", {40, 40, 320, 200}, true});
    }

    // Runs body from inside the message loop; the loop runs until something terminates it,
    // or fails the test after ten seconds.
    void RunInsideLoop(std::function<void()> body) {
        // Keeps a broken test from hanging the run: it records a failure and ends the loop itself.
        // It is a local object, so it disappears when the loop returns.
        auto watchdog = app->CreateTimer([this] {
            ADD_FAILURE() << "the loop did not end";
            app->Terminate();
        });
        watchdog->SetInterval(10000);
        watchdog->SetEnabled(true);
        // Posted instead of called, so body runs from the loop after the form's show handler has
        // returned. Every show of the main form would post it again, so a body must not hide and
        // reshow that form, nor may a test set its own onShow on it.
        main->events.onShow = [this, body] { app->Post(body); };
        app->Run();
    }

    // Declared before main, so the form is destroyed first and the application last.
    std::unique_ptr<Application> app;
    std::unique_ptr<Form> main;
};

TEST_F(UiContract, TheFirstFormIsTheMainFormAndClosingItEndsTheLoop) {
    auto other = app->CreateForm({"HxzContractOther", "other", {0, 0, 100, 100}, true});
    EXPECT_EQ(app->MainForm(), main.get());
    int closes = 0;
    // Counts the closing of the second form only; it must be exactly one and must not end the
    // loop.
    other->events.onClose = [&] { ++closes; };
    std::vector<std::string> events;
    bool allow = false;
    // The answer is passed by reference. While allow is false the close is refused and neither
    // hide nor close follows; once it is true, both do.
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
    // The first query belongs to the refused attempt. The second is followed by hide and then
    // close, in this order.
    EXPECT_EQ(events, (std::vector<std::string>{"query", "query", "hide", "close"}));
    EXPECT_TRUE(app->Terminated());
    EXPECT_FALSE(main->Visible());
    app->Run();  // returns at once once the application has ended
}

TEST_F(UiContract, MaximiseTakesTheGivenBoundsAndRestoreGivesTheOldOnesBack) {
    std::vector<WindowState> changes;
    // The state is read inside the event, so the list shows that the new state already holds when
    // the handler runs.
    main->events.onStateChange = [&] { changes.push_back(main->State()); };
    RunInsideLoop([&] {
        // Taken inside the loop, when the form is on the screen, as the value to which the restore
        // must return.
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
    // Four changes for five calls, because the restore of a form that is already normal raises no
    // event.
    EXPECT_EQ(changes, (std::vector<WindowState>{WindowState::Maximized, WindowState::Normal,
                                                 WindowState::Minimized, WindowState::Normal}));
}

TEST_F(UiContract, AModalFormDisablesItsOwnerAndAnswersWithItsResult) {
    std::unique_ptr<Form> dialog;
    // Starts as true, so the check at the end fails if the posted task never ran.
    bool ownerEnabledMeanwhile = true;
    int first = 0;
    int second = 0;
    RunInsideLoop([&] {
        FormSpec design{"HxzContractDialog", "dialog", {60, 60, 200, 120}, true};
        // The owner is part of the design and must be set before the form is created; it is the
        // form that gets disabled while the dialog is open.
        design.owner = main.get();
        dialog = app->CreateForm(design);
        dialog->events.onShow = [&] {
            // The end is posted so that it runs from the modal loop, which ShowModal keeps going
            // until the dialog ends. Meanwhile the outer body waits in the call below.
            app->Post([&] {
                ownerEnabledMeanwhile = main->Enabled();
                dialog->EndModal(7);
            });
        };
        // Returns the 7 given to EndModal. By then the owner must be enabled again and the dialog
        // hidden, but not destroyed: the same form is shown a second time below.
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
    // Starts with the opposite answer, so No can only have come from the message box.
    MsgResult answer = MsgResult::Yes;
    RunInsideLoop([&] {
        // Posted before the box opens, it can run only while the box is waiting. The box must
        // therefore serve the application's tasks and close itself when the loop is to end.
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
            // The handler goes on after the reset and still uses what it has captured, so the
            // backend has to keep the handler alive until it returns, even though its timer is
            // gone.
            if (++ticks == 3) {
                timer.reset();
                app->Post([&] { app->Terminate(); });
            }
        });
        timer->SetInterval(1);
        timer->SetEnabled(true);
    });
    // A tick after the destruction would make this 4.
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
            // Switched off inside the handler at the second tick; the timer object lives on and
            // can be asked for its state at the end.
            if (++ticks == 2) {
                timer->SetEnabled(false);
            }
        });
        // A new timer is off, so the interval can be set before the first tick is due.
        EXPECT_FALSE(timer->Enabled());
        timer->SetInterval(1);
        timer->SetEnabled(true);
        // A slower timer running on shows the loop went on without the stopped one firing.
        witness = app->CreateTimer([&] {
            if (++witnessTicks == 5) {
                app->Terminate();
            }
        });
        // Five ticks of 20 ms take about 100 ms, in which a timer of 1 ms that was still on would
        // have fired again.
        witness->SetInterval(20);
        witness->SetEnabled(true);
    });
    EXPECT_EQ(witnessTicks, 5);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->Enabled());
}

TEST_F(UiContract, TasksPostedFromAnotherThreadRunOnTheLoopThreadInOrder) {
    std::vector<std::string> caught;
    // Takes the place of the handler from SetUp and collects the messages, since the failure
    // thrown below is part of the test.
    app->SetExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.push_back(e.what());
        }
    });
    // Run is called from this thread, so this is the thread on which the tasks must run.
    const std::thread::id loopThread = std::this_thread::get_id();
    constexpr int kTasks = 500;
    // Written only by the tasks, and those run on the loop thread; therefore neither this list nor
    // the flag below needs a lock.
    std::vector<int> ran;
    bool allOnLoopThread = true;
    std::thread worker;
    RunInsideLoop([&] {
        // The worker posts while the loop is already taking tasks off the queue; a task that
        // throws goes to the handler and the loop goes on.
        worker = std::thread([&] {
            app->Post([] { throw std::runtime_error("posted failure"); });
            for (int i = 0; i < kTasks; ++i) {
                // The number is captured by value because the loop variable has moved on, or is
                // gone, by the time the task runs.
                app->Post([&, i] {
                    allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                    ran.push_back(i);
                    // The last task ends the loop. As tasks run in the order they were posted, the
                    // other 499 have run before it.
                    if (i == kTasks - 1) {
                        app->Terminate();
                    }
                });
            }
        });
    });
    // The loop may end while the worker is still returning from its last post, so the thread is
    // joined before the results are read.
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
        // Posted instead of called: the end then queues behind the task from the other thread,
        // which has to run first.
        app->Post([&] { app->Terminate(); });
    });
    EXPECT_EQ(ran, 1);
    // One post from this thread and one from another, both after the end. The pump gives a task
    // that was kept by mistake the chance to run and raise the count to 2.
    app->Post([&] { ++ran; });
    std::thread([&] { app->Post([&] { ++ran; }); }).join();
    Backend().Pump();
    EXPECT_EQ(ran, 1);
}

TEST_F(UiContract, StandardControlsKeepWhatTheyAreGiven) {
    auto bar = main->CreateProgressBar({8, 32, 200, 20});
    // The position is held inside the range at each step: 80 becomes 50, -3 becomes 0, and 20
    // becomes 10 once the maximum drops to 10.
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
    // Unlike the check box, an edit field reports a change made by the program: one SetText gives
    // one event, and the new text can already be read inside the handler.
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
    // Each appended line is closed with a single '\n', the last one included, whatever line end
    // the native control keeps inside.
    EXPECT_EQ(memo->Text(), "first\n第二\n");
    memo->SetText("");
    EXPECT_EQ(memo->Text(), "");

    // Visibility and bounds belong to the common base, so the five kinds of control go through the
    // same checks. The bounds must be kept while the control is hidden.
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
    // The expected order. The numbers below are places in this list: 0 the check box, 1 the edit
    // field, 2 the enabled button, 3 the memo.
    const std::vector<platform::FocusableControl*> order{box.get(), edit.get(), button.get(),
                                                         memo.get()};
    // Gives the place of the control with the focus, or -1 when none has it. Finding a second one
    // fails the test, as found is then no longer -1.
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
    // -2 is neither a place in the list nor the -1 for "no focus", so a value that was never set
    // stands out.
    int shown = -2;
    int afterFocus = -2;
    // The form has to be on the screen before a control can hold the focus, so the keys are
    // pressed from inside the loop.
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
    // From 0, five presses go 1, 2, 3 and then wrap round to 0 and 1. Going backwards starts from
    // that 1 and wraps from 0 to 3.
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 0, 1}));
    EXPECT_EQ(backward, (std::vector<int>{0, 3, 2, 1, 0}));
    // The edit field has place 1, so one Tab from it leads to 2. The disabled button created
    // between them is skipped.
    EXPECT_EQ(afterFocus, 2) << "Tab goes on from the control the launcher focused";
}

TEST_F(UiContract, PicturesGiveTheirFramesAndDelays) {
    auto picture = main->CreatePicture({0, 0, 10, 10});
    // Bytes that are no picture are refused with false, and a control that has never held one
    // keeps the width 0.
    EXPECT_FALSE(picture->Load("no picture"));
    EXPECT_EQ(picture->ImageWidth(), 0);

    ASSERT_TRUE(picture->Load(kPng));
    EXPECT_EQ(picture->ImageWidth(), 3);
    EXPECT_EQ(picture->ImageHeight(), 2);
    // A still picture has one frame, so callers can treat both kinds alike.
    EXPECT_EQ(picture->Frames().size(), 1u);

    // Loading again replaces the picture: the single frame of the PNG gives way to the two of the
    // GIF.
    ASSERT_TRUE(picture->Load(kGif));
    const auto frames = picture->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].delayMs, 100);
    EXPECT_EQ(frames[1].delayMs, 200);
    picture->ShowFrame(1);
    // Frames are counted from 0, so 1 is the second and last one.
    EXPECT_EQ(picture->ShownFrame(), 1);
    picture->ShowFrame(5);  // no such frame: nothing changes
    EXPECT_EQ(picture->ShownFrame(), 1);
    EXPECT_FALSE(picture->Load("GIF89a cut short"));
    EXPECT_EQ(picture->Frames().size(), 2u) << "a failed load keeps the picture";
}

TEST_F(UiContract, BrowserQuestionsAnswerFromTheLoopAndNotOnceTheBrowserIsGone) {
    auto browser = main->CreateWebBrowser({0, 0, 200, 100});
    std::vector<std::string> answers;
    // Both questions are put before the loop gets a turn. Their answers must come later, in the
    // order of the questions.
    browser->PageSource([&](std::string text) { answers.push_back("source:" + text); });
    browser->ElementValueByName("account", [&](std::optional<std::string> text) {
        answers.push_back("value:" + text.value_or("(none)"));
    });
    EXPECT_TRUE(answers.empty()) << "never from inside the call";
    Backend().Pump();
    // Without a document the source is an empty text, while the missing element has no value at
    // all; value_or makes that difference visible.
    EXPECT_EQ(answers, (std::vector<std::string>{"source:", "value:(none)"})) << "no document yet";

    answers.clear();
    browser->PageSource([&](std::string text) { answers.push_back(text); });
    // The browser goes while its question is still open. The answer must be dropped, since a
    // caller's handler may refer to things that went with the browser.
    browser.reset();
    Backend().Pump();
    EXPECT_TRUE(answers.empty());
}

TEST_F(UiContract, FormsTakeTheirSettings) {
    main->SetEnabled(false);
    EXPECT_FALSE(main->Enabled());
    main->SetEnabled(true);
    EXPECT_TRUE(main->Enabled());
    // These three have no getter in use here; the test only asks that each backend accepts them.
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
    // Lets the backend finish taking the window away before it is searched for.
    Backend().Pump();
    EXPECT_FALSE(app->TopLevelWindowExists("HxzContractGone"));
    // Set twice so that the second title must replace the first. The caption of the main form
    // stays its own, as the last check shows.
    for (const char* title : {"6072星澜录极速登录器", "second"}) {
        app->SetTitle(title);
        EXPECT_EQ(app->Title(), title);
    }
    EXPECT_EQ(main->Caption(), "main");
}

TEST_F(UiContract, HotKeyIdsAreStablePerNameWhateverItsCaseAndNeverZero) {
    // The id depends on the name alone: asking again, or in small letters, gives the same number,
    // and a different name gives a different one.
    const int id = app->HotKeyId("HxzContractHotKey");
    EXPECT_NE(id, 0);
    EXPECT_EQ(app->HotKeyId("HxzContractHotKey"), id);
    EXPECT_EQ(app->HotKeyId("hxzcontracthotkey"), id);
    const int other = app->HotKeyId("HxzContractOtherKey");
    EXPECT_NE(other, id);
    EXPECT_NE(other, 0);
}

TEST_F(UiContract, AnImageButtonTakesItsPictureSizeAndClicksOnAReleaseOverIt) {
    const std::string normal = Bmp(40, 30);
    const std::string pressed = Bmp(40, 30, 0xFF000000);
    // The backend is told each picture and its size before the first control loads it.
    Backend().KnowPicture(*app, normal, 40, 30);
    Backend().KnowPicture(*app, pressed, 40, 30);
    main->Show();
    auto button = main->CreateImageButton({20, 20, 10, 10});
    EXPECT_FALSE(button->SetPicture(platform::ImageButton::Picture::Normal, "no picture"));
    ASSERT_TRUE(button->SetPicture(platform::ImageButton::Picture::Normal, normal));
    EXPECT_TRUE(button->SetPicture(platform::ImageButton::Picture::Pressed, pressed));
    // Setting pictures leaves the bounds alone. Only SetAutoSize takes the 40 x 30 of the normal
    // picture, and the upper left corner stays at 20, 20.
    EXPECT_EQ(button->Bounds(), (Rect{20, 20, 10, 10}));
    button->SetAutoSize(true);
    EXPECT_EQ(button->Bounds(), (Rect{20, 20, 40, 30}));

    int clicks = 0;
    std::vector<std::string> releases;
    std::vector<std::string> formPresses;
    button->onClick = [&] { ++clicks; };
    button->onMouseUp = [&](int which, platform::Point at, platform::Point) {
        releases.push_back(Pointer(which, at.x, at.y));
    };
    main->events.onMouseDown = [&](int which, int x, int y) {
        formPresses.push_back(Pointer(which, x, y));
    };
    // Click takes form coordinates. The button covers 20 to 59 across and 20 to 49 down, so 30, 30
    // hits it and is reported as 10, 10 in the button's own coordinates.
    Backend().Click(*app, *main, platform::kLeftButton, 30, 30);
    EXPECT_EQ(clicks, 1);
    // Pressed on the button, let go away from it: the release is the button's, the click not.
    Backend().Drag(*app, *main, 30, 30, 170, 120);
    EXPECT_EQ(clicks, 1);
    // The drag moves by 170, 120 from 30, 30 and ends at 200, 150 in the form. Less the button's
    // corner at 20, 20 this is 180, 130: a release outside the button is still counted from its
    // corner.
    EXPECT_EQ(releases, (std::vector<std::string>{Pointer(platform::kLeftButton, 10, 10),
                                                  Pointer(platform::kLeftButton, 180, 130)}));
    EXPECT_TRUE(formPresses.empty()) << "a press on the button reached the form";
    // The same place as the end of the drag, but pressed there: now the form gets the press and
    // the button gets nothing.
    Backend().Click(*app, *main, platform::kLeftButton, 200, 150);
    EXPECT_EQ(formPresses, std::vector<std::string>{Pointer(platform::kLeftButton, 200, 150)});
    EXPECT_EQ(clicks, 1);

    button->SetVisible(false);
    EXPECT_FALSE(button->Visible());
}

TEST_F(UiContract, APictureReportsItsPressesAndDoubleClicksInsteadOfTheForm) {
    const std::string image = Bmp(60, 40);
    Backend().KnowPicture(*app, image, 60, 40);
    main->Show();
    auto picture = main->CreatePicture({10, 10, 60, 40});
    ASSERT_TRUE(picture->Load(image));
    std::vector<std::string> presses;
    int doubleClicks = 0;
    std::vector<std::string> formPresses;
    // The position is relative to the picture. Its corner lies at 10, 10, so the click at 13, 14
    // arrives as 3, 4 and the double click at 17, 19 as 7, 9.
    picture->onMouseDown = [&](int button, int x, int y) {
        presses.push_back(Pointer(button, x, y));
    };
    picture->onDoubleClick = [&] { ++doubleClicks; };
    main->events.onMouseDown = [&](int button, int x, int y) {
        formPresses.push_back(Pointer(button, x, y));
    };
    Backend().Click(*app, *main, platform::kRightButton, 13, 14);
    Backend().DoubleClick(*app, *main, 17, 19);
    // Both presses of a double click are presses too, in the picture's own coordinates.
    EXPECT_EQ(presses, (std::vector<std::string>{Pointer(platform::kRightButton, 3, 4),
                                                 Pointer(platform::kLeftButton, 7, 9),
                                                 Pointer(platform::kLeftButton, 7, 9)}));
    // Two presses make one double click; the right click before it does not count towards it.
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_TRUE(formPresses.empty()) << "a press on the picture reached the form";

    Backend().Click(*app, *main, platform::kRightButton, 200, 150);  // beside the picture
    EXPECT_EQ(formPresses, std::vector<std::string>{Pointer(platform::kRightButton, 200, 150)});
    EXPECT_EQ(presses.size(), 3u);
}

TEST_F(UiContract, ALayeredPictureGivesTheFormItsSizeAndABadOneChangesNothing) {
    const std::string image = Bmp(64, 48, 0x80FF0000);  // half transparent
    Backend().KnowPicture(*app, image, 64, 48);
    Backend().KnowPicture(*app, kPng, 3, 2);
    auto layered = app->CreateForm({"HxzContractLayered", "layered", {50, 60, 10, 10}, true});
    // Filled by the call when it succeeds. They start at 0 so that the failed call can be seen to
    // leave the width alone.
    int width = 0;
    int height = 0;
    EXPECT_EQ(layered->SetLayeredPicture("no picture", 255, width, height),
              platform::PictureResult::ImageError);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(layered->Bounds(), (Rect{50, 60, 10, 10}));
    ASSERT_EQ(layered->SetLayeredPicture(kPng, 255, width, height), platform::PictureResult::Ok);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // The form takes the size of the picture, while its position 50, 60 stays.
    EXPECT_EQ(layered->Bounds(), (Rect{50, 60, 3, 2}));
    // A second picture replaces the first and resizes the form again, this time with an opacity
    // below the full 255.
    ASSERT_EQ(layered->SetLayeredPicture(image, 200, width, height), platform::PictureResult::Ok);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(layered->Bounds(), (Rect{50, 60, 64, 48}));
}

// The core's hit test decides what a left drag does: its edges and corners size the form, its
// caption moves it, and its client area, or a form without a hit test, takes the press.
TEST_F(UiContract, ADragSizesOrMovesTheFormWhereItsHitTestSays) {
    // 400 x 300, the size for which the limits in the hit test are written: 397 and above is the
    // right edge, and 295 and above belongs to the lower corner.
    const Rect start{200, 150, 400, 300};
    const auto hitTest = [](int x, int y) {
        using platform::HitArea;
        // Corners are asked before edges because they overlap: 398, 298 lies in the corner but
        // also beyond 397, and would otherwise count as the right edge.
        if (x >= 395 && y >= 295) {
            return HitArea::BottomRight;
        }
        if (x < 10 && y < 10) {
            return HitArea::TopLeft;
        }
        if (x < 3) {
            return HitArea::Left;
        }
        if (x >= 397) {
            return HitArea::Right;
        }
        if (y < 3) {
            return HitArea::Top;
        }
        return y < 30 ? HitArea::Caption : HitArea::Client;
    };
    struct Case {
        const char* what;
        bool withHitTest;
        int x, y;    // where the press lands, in client coordinates
        int dx, dy;  // how far the pointer is dragged
        Rect expected;
    };
    // An edge moves alone and the opposite one stays. Dragging the top left corner by -20, -10
    // moves it to 180, 140 and makes the form 420 x 310, so right and bottom remain at 600 and
    // 450. The caption changes only the position.
    const Case cases[] = {
        {"bottom-right corner", true, 398, 298, 60, 40, {200, 150, 460, 340}},
        {"top-left corner", true, 3, 4, -20, -10, {180, 140, 420, 310}},
        {"left edge", true, 1, 150, -50, 0, {150, 150, 450, 300}},
        {"right edge", true, 398, 150, 30, 0, {200, 150, 430, 300}},
        {"top edge", true, 200, 1, 0, 30, {200, 180, 400, 270}},
        {"caption", true, 200, 15, 40, 25, {240, 175, 400, 300}},
        {"client area", true, 200, 150, 40, 25, start},
        {"no hit test", false, 3, 4, 40, 25, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a new form at the start bounds, so no drag builds on the one before.
        FormSpec design{"HxzContractSizing", "sizing", start, true};
        if (c.withHitTest) {
            design.hitTest = hitTest;
        }
        auto form = app->CreateForm(design);
        int resizes = 0;
        std::vector<std::string> presses;
        form->events.onResize = [&resizes] { ++resizes; };
        form->events.onMouseDown = [&](int button, int x, int y) {
            presses.push_back(Pointer(button, x, y));
        };
        form->Show();
        Backend().Drag(*app, *form, c.x, c.y, c.dx, c.dy);
        // The new bounds may arrive only after further messages, so the loop is pumped until they
        // match. The text after it shows the actual bounds on failure.
        EXPECT_TRUE(Backend().PumpUntil([&] { return form->Bounds() == c.expected; }))
            << form->Bounds().left << "," << form->Bounds().top << " " << form->Bounds().width
            << "x" << form->Bounds().height;
        if (c.expected.width != start.width || c.expected.height != start.height) {
            EXPECT_GT(resizes, 0);
        }
        // Unchanged bounds mark the cases where the drag is not the system's. Only then does the
        // form see the press, at the place where it landed; sizing and moving swallow it.
        const bool client = c.expected == start;
        EXPECT_EQ(presses, client
                               ? std::vector<std::string>{Pointer(platform::kLeftButton, c.x, c.y)}
                               : std::vector<std::string>{});
        // The form and its messages are gone before the next case creates one with the same class
        // name.
        form.reset();
        Backend().Pump();
    }
}

TEST_F(UiContract, APopupMenuCountsSeparatorsAsItems) {
    auto menu = app->CreatePopupMenu();
    // AddItem returns the place of the new item. The separator takes place 1, so the second item
    // gets 2 and the count is 3.
    EXPECT_EQ(menu->AddItem("刷新", "F5", [] {}), 0);
    menu->AddSeparator();
    EXPECT_EQ(menu->AddItem("退出", "", [] {}), 2);
    EXPECT_EQ(menu->ItemCount(), 3);
    // Changes the item at place 0 only; the item behind the separator keeps its caption at place
    // 2.
    menu->SetItemCaption(0, "显示");
    EXPECT_EQ(menu->ItemCaption(0), "显示");
    EXPECT_EQ(menu->ItemCaption(2), "退出");
}

TEST_F(UiContract, ABrowserLiesInsideItsFormAndNoOther) {
    auto other = app->CreateForm({"HxzContractOther", "other", {0, 0, 100, 100}, true});
    auto browser = main->CreateWebBrowser({10, 10, 100, 80});
    // Asks whether the first window is the second or lies inside it. A window counts as inside
    // itself, but the relation does not hold the other way round: the form is not inside its
    // browser.
    EXPECT_TRUE(app->IsSelfOrDescendant(browser->Handle(), main->Handle()));
    EXPECT_TRUE(app->IsSelfOrDescendant(main->Handle(), main->Handle()));
    EXPECT_FALSE(app->IsSelfOrDescendant(browser->Handle(), other->Handle()));
    EXPECT_FALSE(app->IsSelfOrDescendant(main->Handle(), browser->Handle()));
    // The handle 0 stands for no window and lies inside none.
    EXPECT_FALSE(app->IsSelfOrDescendant(0, main->Handle()));
}

}  // namespace
}  // namespace hxz::contract
