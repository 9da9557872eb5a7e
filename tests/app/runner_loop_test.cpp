// The runner's state machine on the real SDL event loop, in a child process per test, on an
// X server of the test's own.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "app/display_environment.h"
#include "app/frame.h"
#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/runner.h"
#include "app/start_up.h"
#include "app/toolkit/draw_conversion.h"
#include "app/toolkit/repaint.h"
#include "app/toolkit/window_commands.h"
#include "in_child.h"
#include "x_session.h"

namespace vm::app {
namespace {

using test::ChildChecks;
using Hook = std::function<void(LoopEvent&, EventLoop&, RunnerState&)>;

// Draws one filled rectangle and neither asks for a repaint nor sends a window command. Tests that
// count frames rely on this: frames beyond those the runner starts by itself come from what the
// test does.
void plain_root(const UiApp&) {
    ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {1180, 740},
                                                  IM_COL32(0x09, 0x09, 0x0D, 0xFF));
}

// run_gui with another root view and a look at every event after the runner handled it.
std::optional<RunnerError> run_with(RootView root, const Hook& after, ChildChecks& checks) {
    prepare_display_environment(APP_ID);
    auto started = start_runner(build_run_options(window_icon()),
                                engine::make_shared_state(initial_shared_state({})),
                                std::move(root), program_fonts(), program_pictures());
    if (auto* error = std::get_if<RunnerError>(&started)) {
        // A failed start is reported as a failed check and then returns no error, so a caller that
        // looks only at the returned value would take it for a clean end. The failed check is what
        // makes the test fail.
        checks.check(false, "start_runner: " + debug_form(*error));
        return std::nullopt;
    }
    Runner& runner = *std::get<std::unique_ptr<Runner>>(started);
    // The hook runs after the dispatch, so it sees the state that the event led to, and it may
    // dispatch further events itself. The runner is owned by started, which lives until
    // finish_runner has read the state.
    std::optional<EventLoopError> result = runner.loop->run([&](LoopEvent& e, EventLoop& loop) {
        dispatch_loop_event(runner.state, e, loop);
        after(e, loop, runner.state);
    });
    return finish_runner(runner.state, std::move(result));
}

// Gives null in the states other than Running. The pointer leads into the variant itself, so it is
// stale as soon as a dispatch puts another state there and must then be taken again.
RunningState* running_of(RunnerState& state) {
    return std::get_if<runner_state::Running>(&state);
}

// The tests use this count as their clock: it tells how many frames were drawn between two events,
// and it is the number a repaint request is compared with.
std::uint64_t passes(RunningState& running) {
    return running.core.gui_context->pass_count(toolkit::ROOT_VIEWPORT_ID);
}

// At the end of an iteration with no redraw and no event waiting (a repaint event may be in
// SDL's queue): the frames have settled.
bool settled(LoopEvent& e, EventLoop& loop, RunningState* running) {
    // The null test stands first because the later terms use the window. An exiting loop does not
    // count as settled, so steps hung on this do not run again after exit was asked for.
    // SDL_HasEvents only looks at the queue and takes nothing out of it.
    return running != nullptr && std::holds_alternative<loop_event::AboutToWait>(e) &&
           !loop.redraw_pending(running->window->id()) && !loop.exiting() &&
           SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_FALSE;
}

std::set<render::TextureId, bool (*)(const render::TextureId&, const render::TextureId&)>
stored_ids(const RunningState& running) {
    // The set's comparator type is a plain function pointer, so the function must be handed to the
    // constructor: a set made without it would hold a null pointer and call it on insertion. Ids
    // are ordered by kind first, then by number, so a Managed 0 and a User 0 stay two entries.
    std::set<render::TextureId, bool (*)(const render::TextureId&, const render::TextureId&)> ids(
        [](const render::TextureId& a, const render::TextureId& b) {
            return std::tie(a.kind, a.number) < std::tie(b.kind, b.number);
        });
    for (const auto& [id, texture] : running.core.renderer.textures) {
        ids.insert(id);
    }
    return ids;
}

class RunnerLoop : public ::testing::Test {
  protected:
    test::XSession x{1920, 1080, false};
};

TEST_F(RunnerLoop, FirstResumeRunsAtOnceWithWindowSurfaceAndTenPictures) {
    ASSERT_TRUE(x.ok());
    // The checks run in the child and come back as one string, which is empty when all of them
    // held. Inside the lambda failures therefore go through ChildChecks and not through the gtest
    // macros, whose results would stay in the child.
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        bool first = true;
        const auto error = run_with(
            plain_root,
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                RunningState* running = running_of(state);
                // Looks at the state straight after the first Resumed was handled, before any
                // other event, so a window made only at some later event would fail here. The flag
                // keeps later resumes from repeating the checks.
                if (first && std::holds_alternative<loop_event::Resumed>(e)) {
                    first = false;
                    checks.check(running != nullptr, "not Running right after the first resume");
                    if (running == nullptr) {
                        // Without a Running state nothing would ever settle, and the exit further
                        // down would not be reached, so the loop has to be ended here.
                        loop.exit();
                        return;
                    }
                    checks.check(running->surface != nullptr && running->window != nullptr &&
                                     running->input_state != nullptr,
                                 "surface, window or input state missing");
                    const UiApp& app = running->ui_app;
                    // Four single pictures and, in the loop below, three covers and three banners:
                    // 4 + 3 + 3 = 10, the number that the store check counts on with the atlas as
                    // the eleventh.
                    bool all = app.background && app.walk_sprite && app.chat_icon && app.app_logo;
                    for (int i = 0; i < 3; ++i) {
                        all = all && app.covers[i] && app.banners[i];
                    }
                    checks.check(all, "a picture slot is empty");
                    checks.check(app.shared != nullptr, "no shared state in the UiApp");
                    checks.check(running->visible && !running->fullscreen, "flags not derived");
                    checks.check(running->core.options.window_settings.resizable == false,
                                 "resizable not stored back as false");
                }
                // The store and the frame count are read once the frames have settled, not at the
                // resume, since a frame has to have been drawn by then.
                if (settled(e, loop, running)) {
                    checks.check(stored_ids(*running).size() == 11,
                                 "the store does not hold the atlas and the ten pictures");
                    checks.check(passes(*running) >= 1, "no frame drawn");
                    loop.exit();
                }
            },
            checks);
        checks.check(!error, "run ended with an error");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(RunnerLoop, RepaintOfThisOrThePreviousPassRedrawsOlderOrFutureOnesDoNot) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        int step = 0;
        std::uint64_t base = 0;
        run_with(
            plain_root,
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                RunningState* running = running_of(state);
                if (!settled(e, loop, running)) {
                    return;
                }
                const std::uint32_t id = running->window->id();
                const std::uint64_t count = passes(*running);
                if (step == 0) {
                    base = count;
                    // The bound also keeps count - 2 below from wrapping round, as the numbers are
                    // unsigned.
                    checks.check(count >= 2, "the first pass did not ask for a second");
                    // With count at 2, passes 0 and 3 are tried here and must be ignored, then
                    // pass 1 must redraw. The refused ones have to come first: once a redraw is
                    // pending, redraw_pending is true whatever the next request does.
                    for (std::uint64_t stale : {count - 2, count + 1}) {
                        repaint_test(*running, {stale, toolkit::ROOT_VIEWPORT_ID}, loop);
                        checks.check(!loop.redraw_pending(id), "pass " + std::to_string(stale) +
                                                                   " of " + std::to_string(count) +
                                                                   " redrew");
                    }
                    repaint_test(*running, {count - 1, toolkit::ROOT_VIEWPORT_ID}, loop);
                    checks.check(loop.redraw_pending(id), "the previous pass did not redraw");
                    step = 1;
                } else if (step == 1) {
                    // The step is entered only when settled again, so the redraw asked for in step
                    // 0 has been drawn by now. With base 2 the count must be 3: one request gives
                    // one frame, and that frame does not ask for another.
                    checks.check(count == base + 1, "the redraw did not draw one frame");
                    repaint_test(*running, {count, toolkit::ROOT_VIEWPORT_ID}, loop);
                    checks.check(loop.redraw_pending(id), "the current pass did not redraw");
                    // The last branch runs after the frame of this request, so the loop ends with
                    // no redraw left pending. Step 2 at the end proves that both requests led on
                    // to a settled state.
                    step = 2;
                } else {
                    loop.exit();
                }
            },
            checks);
        checks.check(step == 2, "did not get through the steps");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(RunnerLoop, RepaintSentFromAnotherThreadWakesTheLoop) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        std::optional<std::uint64_t> sent;
        std::thread sender;
        bool delivered = false;
        run_with(
            plain_root,
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                RunningState* running = running_of(state);
                // Stands before the settled test because a RepaintEvent is not an AboutToWait and
                // would be turned away there. The pass number is compared so that a repaint event
                // of an earlier frame is not taken for the one sent by the thread.
                if (auto* repaint = std::get_if<RepaintEvent>(&e);
                    repaint && sent && repaint->pass_number == *sent) {
                    delivered = true;
                }
                if (!settled(e, loop, running)) {
                    return;
                }
                if (!sent) {
                    // Setting sent both records the pass to look for and keeps the thread from
                    // being started twice, since this branch runs only while it is empty.
                    sent = passes(*running);
                    // The loop is asleep in SDL_WaitEvent by the time this arrives.
                    sender = std::thread([proxy = loop.proxy(), pass = *sent] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        send_repaint_event(proxy, pass, toolkit::ROOT_VIEWPORT_ID, 10.0);
                    });
                } else if (passes(*running) > *sent) {
                    loop.exit();
                }
            },
            checks);
        // A std::thread that is destroyed while still joinable ends the process, so it is joined
        // before the lambda returns.
        sender.join();
        checks.check(delivered, "the repaint event did not arrive");
    });
    EXPECT_EQ(failures, "");
}

// Each frame asks for the next after a long delay: the delay is never waited for.
TEST_F(RunnerLoop, RequestedDelayDoesNotPostponeTheNextFrame) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        const auto start = std::chrono::steady_clock::now();
        int frames = 0;
        run_with(
            [&](const UiApp& app) {
                plain_root(app);
                // Frames 1 to 5 ask for another and the sixth does not, so the frames settle after
                // exactly six. Fewer would mean a request was lost, more that a frame was drawn
                // which nothing asked for.
                if (++frames < 6) {
                    toolkit::request_repaint_after(30.0);
                }
            },
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                if (settled(e, loop, running_of(state))) {
                    loop.exit();
                }
            },
            checks);
        checks.check(frames == 6, "frames drawn: " + std::to_string(frames));
        // A single delay of 30 seconds would already break the limit of 20, while the limit leaves
        // slow machines ample time for six frames.
        checks.check(std::chrono::steady_clock::now() - start < std::chrono::seconds(20),
                     "the frames waited for their delay");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(RunnerLoop, SuspendAndResumeRegisterTheTenPicturesAgainUnderNewIds) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        int step = 0;
        std::set<std::uint64_t> old_users;
        run_with(
            plain_root,
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                RunningState* running = running_of(state);
                if (!settled(e, loop, running)) {
                    return;
                }
                if (step == 0) {
                    for (const render::TextureId& id : stored_ids(*running)) {
                        // The atlas is left out by its kind, Managed, which leaves the ten
                        // pictures. Their numbers are kept for the comparison after the resume.
                        if (id.kind == render::TextureKind::User) {
                            old_users.insert(id.number);
                        }
                    }
                    checks.check(old_users.size() == 10, "not ten pictures stored");
                    // The two events are dispatched by hand from within the hook, one straight
                    // after the other, so the state between them can be looked at. It must be
                    // Suspended before the resume, or the resume would prove nothing about
                    // registering again.
                    LoopEvent suspend = loop_event::Suspended{};
                    dispatch_loop_event(state, suspend, loop);
                    checks.check(std::holds_alternative<runner_state::Suspended>(state),
                                 "not Suspended after the suspend");
                    LoopEvent resume = loop_event::Resumed{};
                    dispatch_loop_event(state, resume, loop);
                    // The suspend replaced the Running state that the old pointer led to, so it is
                    // fetched again before use.
                    running = running_of(state);
                    checks.check(running != nullptr, "not Running after the resume");
                    if (running != nullptr) {
                        // The hand-made resume may leave the loop with nothing to do, so a redraw
                        // is asked for. As settled refuses while it is pending, the checks of the
                        // second step run only after that frame.
                        loop.request_redraw(running->window->id());
                    }
                    step = 1;
                    return;
                }
                const auto ids = stored_ids(*running);
                // Still eleven and not twenty-one: the old pictures must be gone from the store,
                // not merely joined by the new ones.
                checks.check(ids.size() == 11, "store holds " + std::to_string(ids.size()));
                checks.check(ids.count({render::TextureKind::Managed, 0}) == 1, "atlas gone");
                // A picture that kept or reused one of the ten old numbers fails here. The atlas
                // is exempt, since it is expected under the same id, Managed 0, before and after.
                for (const render::TextureId& id : ids) {
                    checks.check(
                        id.kind == render::TextureKind::Managed || old_users.count(id.number) == 0,
                        "old id " + std::to_string(id.number) + " still stored");
                }
                loop.exit();
            },
            checks);
        checks.check(step == 1, "did not suspend");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(RunnerLoop, EventsBeforeTheWindowOnlyWaitAndAFailedStateIgnoresEverything) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        prepare_display_environment(APP_ID);
        // The loop is made but never run: the events are put in by hand, so each state can be
        // checked after a single event without SDL adding any of its own.
        auto started = start_runner(build_run_options(nullptr),
                                    engine::make_shared_state(initial_shared_state({})), plain_root,
                                    program_fonts(), program_pictures());
        if (!std::holds_alternative<std::unique_ptr<Runner>>(started)) {
            checks.check(false, "start_runner failed");
            return;
        }
        Runner& r = *std::get<std::unique_ptr<Runner>>(started);
        LoopEvent window_event = WindowEvent{1, WindowEvent::Kind::RedrawRequested, {}};
        // Checked first so that the waits() after the dispatch is known to come from the event and
        // not from the loop's starting value.
        checks.check(!r.loop->waits(), "the loop starts waiting");
        // No window exists yet, so the id in the event matches nothing. The event must leave the
        // Starting state as it is, or the later resume would find no options to build the window
        // from.
        dispatch_loop_event(r.state, window_event, *r.loop);
        checks.check(r.loop->waits(), "a window event before the resume did not set waiting");
        checks.check(std::holds_alternative<runner_state::Starting>(r.state), "state changed");

        // The failure is written straight into the state, which reaches the Failed branch without
        // having to make window creation fail.
        r.state = runner_state::Failed{RunnerError{runner_error::CreateWindowOs{{"x"}}}};
        dispatch_loop_event(r.state, window_event, *r.loop);
        checks.check(r.loop->exiting(), "a window event in Failed did not ask to exit");
        LoopEvent resume = loop_event::Resumed{};
        // A resume normally builds the window. In Failed it must not, and must not overwrite the
        // error either: finish_runner still has to return the recorded "x" afterwards.
        dispatch_loop_event(r.state, resume, *r.loop);
        const std::optional<RunnerError> error = finish_runner(r.state, std::nullopt);
        checks.check(error && debug_form(*error) == "CreateWindowOs(OsError { message: \"x\" })",
                     "the recorded error did not come back");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(RunnerLoop, CloseCommandHidesTheWindowAndTheRestOfThePassStillApplies) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        bool looked = false;
        const auto error = run_with(
            [](const UiApp& app) {
                plain_root(app);
                // Close goes first on purpose: if handling it ended the treatment of the pass's
                // commands, the title behind it would never reach the window.
                toolkit::send_window_command(toolkit::command::Close{});
                toolkit::send_window_command(toolkit::command::Title{"Après"});
            },
            [&](LoopEvent& e, EventLoop&, RunnerState& state) {
                RunningState* running = running_of(state);
                // LoopExiting is the last chance to look, while the window still exists and the
                // state is still Running. Reading the flags and title from SDL shows what was
                // really applied, not what the runner noted.
                if (running != nullptr && std::holds_alternative<loop_event::LoopExiting>(e)) {
                    looked = true;
                    SDL_Window* w = running->window->sdl();
                    checks.check((SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN) != 0, "not hidden");
                    checks.check(std::string(SDL_GetWindowTitle(w)) == "Après", "title not set");
                    // A first pass otherwise asks for a second, so a count of 1 shows that the
                    // close also stops the frame already wanted.
                    checks.check(passes(*running) == 1, "more than the closing frame drawn");
                }
            },
            checks);
        checks.check(looked, "the loop did not exit while Running");
        checks.check(!error, "a close is not an error");
        // The process made its loop already.
        const std::optional<RunnerError> second =
            run_gui(build_run_options(nullptr), engine::make_shared_state(initial_shared_state({})),
                    plain_root, program_fonts(), program_pictures());
        checks.check(second && debug_form(*second) == "EventLoop(RecreationAttempt)",
                     "a second run_gui did not fail with EventLoop");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(RunnerLoop, CloseRequestEndsTheLoopWithoutHidingAndOtherWindowsAreIgnored) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        int step = 0;
        run_with(
            plain_root,
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                RunningState* running = running_of(state);
                // Handled before the settled test, which accepts only AboutToWait. Unlike the
                // Close command, a close request leaves the window shown until the loop is over.
                if (running != nullptr && std::holds_alternative<loop_event::LoopExiting>(e)) {
                    checks.check(
                        (SDL_GetWindowFlags(running->window->sdl()) & SDL_WINDOW_HIDDEN) == 0,
                        "the close request hid the window");
                    return;
                }
                if (!settled(e, loop, running) || step > 0) {
                    return;
                }
                step = 1;
                // The program has one window here, so its id plus one names a window that is not
                // the runner's.
                const std::uint32_t other = running->window->id() + 1;
                const std::uint64_t before = passes(*running);
                LoopEvent redraw = WindowEvent{other, WindowEvent::Kind::RedrawRequested, {}};
                LoopEvent close = WindowEvent{other, WindowEvent::Kind::CloseRequested, {}};
                dispatch_loop_event(state, redraw, loop);
                dispatch_loop_event(state, close, loop);
                // Each stray event has its own trace: an accepted redraw would raise the pass
                // count, an accepted close would set exiting. Both are checked before the real
                // close, which sets exiting itself.
                checks.check(passes(*running) == before && !loop.exiting(),
                             "another window's events acted");
                LoopEvent own_close =
                    WindowEvent{running->window->id(), WindowEvent::Kind::CloseRequested, {}};
                dispatch_loop_event(state, own_close, loop);
                checks.check(loop.exiting(), "the close request did not end the loop");
            },
            checks);
        checks.check(step == 1, "never settled");
    });
    EXPECT_EQ(failures, "");
}

// Window commands over several passes: visibility and full screen, minimise, paste.
TEST_F(RunnerLoop, WindowCommandsKeepTheFlagsAndQueueEditEvents) {
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        namespace c = toolkit::command;
        // The root view is given only the UiApp, so the hook leaves the address of the state here
        // for it. The first pass of this test does not read through it; the later ones follow at
        // least one call of the hook.
        RunnerState* seen = nullptr;
        int pass = 0;
        auto flags = [&] {
            RunningState& r = std::get<runner_state::Running>(*seen);
            return SDL_GetWindowFlags(r.window->sdl());
        };
        auto running = [&]() -> RunningState& { return std::get<runner_state::Running>(*seen); };
        const auto error = run_with(
            [&](const UiApp& app) {
                plain_root(app);
                ++pass;
                // Each pass asks for the next, so the frames never settle and the hook ends the
                // loop by the pass number. Commands take effect after the pass that sent them, so
                // every case checks what the case before it sent.
                toolkit::request_repaint_after(0.0);
                using toolkit::send_window_command;
                switch (pass) {
                    case 1:
                        send_window_command(c::Visible{false});
                        break;
                    case 2:
                        checks.check(!running().visible && (flags() & SDL_WINDOW_HIDDEN),
                                     "not hidden");
                        send_window_command(c::Fullscreen{true});
                        break;
                    case 3:
                        checks.check(running().fullscreen, "flag not set while hidden");
                        // SDL_WINDOW_FULLSCREEN_DESKTOP is made of two bits, one of them
                        // SDL_WINDOW_FULLSCREEN, so a zero result excludes both kinds of full
                        // screen and a nonzero one accepts either. While hidden, the wish is only
                        // kept in the flag; SDL is told once the window is shown.
                        checks.check(!(flags() & SDL_WINDOW_FULLSCREEN_DESKTOP),
                                     "full screen while hidden");
                        send_window_command(c::Visible{true});
                        break;
                    case 4:
                        checks.check(running().visible && !(flags() & SDL_WINDOW_HIDDEN),
                                     "not shown");
                        checks.check((flags() & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0,
                                     "not in full screen once visible");
                        break;
                    case 5:
                        // Not in the frame right after the last size change: a second frame
                        // in a row whose present finds the surface replaced ends the frames.
                        send_window_command(c::Visible{false});
                        break;
                    case 6:
                        // Hiding takes the window out of full screen but keeps the flag, so the
                        // runner's flag and SDL's differ here on purpose. The flag is what lets a
                        // later show go back to full screen.
                        checks.check(!(flags() & SDL_WINDOW_FULLSCREEN_DESKTOP),
                                     "hidden in full screen");
                        checks.check(running().fullscreen, "hiding forgot the flag");
                        // Sent while the window is hidden: pass 7 checks that minimising is not
                        // mistaken for a change of visibility or full screen.
                        send_window_command(c::Minimized{true});
                        send_window_command(c::RequestPaste{});
                        break;
                    case 7: {
                        checks.check(!running().visible && running().fullscreen,
                                     "minimise changed the flags");
                        checks.check(running().pending_events.empty(),
                                     "pending events not taken by this frame");
                        break;
                    }
                    default:
                        break;
                }
            },
            [&](LoopEvent& e, EventLoop& loop, RunnerState& state) {
                seen = &state;
                RunningState* r = running_of(state);
                // The queued paste can be seen only between pass 6, which asks for it, and pass 7,
                // whose frame takes the pending events. AboutToWait falls in that gap, after the
                // commands of pass 6 were applied.
                if (r != nullptr && pass == 6 &&
                    std::holds_alternative<loop_event::AboutToWait>(e)) {
                    const auto& pending = r->pending_events;
                    // The size is tested first, so an empty queue gives null instead of reading
                    // pending[0], and a second queued event fails the check as well.
                    const auto* paste = pending.size() == 1
                                            ? std::get_if<toolkit::event::Paste>(&pending[0])
                                            : nullptr;
                    checks.check(paste != nullptr && paste->text.empty(),
                                 "the paste request did not queue an empty paste");
                }
                if (pass >= 7) {
                    loop.exit();
                }
            },
            checks);
        // The checks inside the switch run only if their pass is reached. Without this one, frames
        // that stopped early would leave the later cases silently untested.
        checks.check(pass >= 7, "passes: " + std::to_string(pass));
        checks.check(!error, error ? debug_form(*error) : "");
    });
    EXPECT_EQ(failures, "");
}

// The window's hit test answers from the strip of the latest pass: a pass without one leaves
// the window without a strip.
TEST(DragStrip, LatestPassDecides) {
    test::XSession x{1920, 1080, false};
    ASSERT_TRUE(x.ok());
    const std::string failures = test::run_in_child(x.display(), [](ChildChecks& checks) {
        RunnerState* seen = nullptr;
        int pass = 0;
        // Returns a copy read anew from the window at each call, so a strip that changes between
        // two passes is seen.
        auto strip = [&] { return std::get<runner_state::Running>(*seen).window->drag_strip(); };
        run_with(
            [&](const UiApp& app) {
                plain_root(app);
                ++pass;
                toolkit::request_repaint_after(0.0);
                if (pass == 1) {
                    checks.check(!strip().has_value(), "a strip before any pass sent one");
                    // Only pass 1 sends a strip. It reaches the window after that pass, so pass 2
                    // finds it with its right edge at 500; pass 2 sends none, so pass 3 finds
                    // nothing.
                    toolkit::send_window_command(toolkit::command::DragStrip{{10, 0}, {500, 22}});
                } else if (pass == 2) {
                    checks.check(strip().has_value(), "the pass's strip did not reach the window");
                    checks.check(strip() && strip()->max.x == 500.0f, "another strip");
                } else if (pass == 3) {
                    checks.check(!strip().has_value(), "a pass without a strip kept the last");
                }
            },
            [&](LoopEvent&, EventLoop& loop, RunnerState& state) {
                seen = &state;
                if (pass >= 3) {
                    loop.exit();
                }
            },
            checks);
        checks.check(pass >= 3, "passes: " + std::to_string(pass));
    });
    EXPECT_EQ(failures, "");
}

TEST(FinishRunner, LoopResultCombinedWithTheState) {
    // Builds a Failed state that holds a window error with the given message. A Failed state
    // without an error is also valid and is used below for an end with nothing to report.
    auto failed = [](const char* message) {
        return RunnerState{
            runner_state::Failed{RunnerError{runner_error::CreateWindowOs{{message}}}}};
    };
    const EventLoopError loop_error{EventLoopError::Kind::Os, "l"};
    struct Case {
        RunnerState state;
        std::optional<EventLoopError> loop;
        std::optional<std::string> expected;
    };
    // The four pairings of a state with or without an error and a loop with or without one. One
    // error alone comes back as it is or wrapped in EventLoop; with both, the loop's error leads
    // and the state's is kept as suppressed.
    Case cases[4] = {
        {failed("e"), std::nullopt, "CreateWindowOs(OsError { message: \"e\" })"},
        {RunnerState{runner_state::Failed{}}, std::nullopt, std::nullopt},
        {failed("e"), loop_error,
         "SuppressedEventLoop { event_loop_error: Os(OsError { message: \"l\" }), suppressed: "
         "CreateWindowOs(OsError { message: \"e\" }) }"},
        {RunnerState{runner_state::Failed{}}, loop_error,
         "EventLoop(Os(OsError { message: \"l\" }))"},
    };
    for (Case& c : cases) {
        const std::optional<RunnerError> result = finish_runner(c.state, c.loop);
        // An assertion, not an expectation: when the two disagree the test stops here, before an
        // empty expected value could be read below.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(debug_form(*result), *c.expected);
        }
    }
}

}  // namespace
}  // namespace vm::app
