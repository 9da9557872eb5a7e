/*
 * Runs the GUI context without a window and checks what goes in and out of a pass. Input events
 * arrive in batches, and a release that shares a batch with its press is held back to the next
 * pass, so many tests run an extra pass before they look at the result. The output carries texture
 * uploads and frees, copied text, the input method area and the cursor, while repaint requests go
 * to a callback. Most tests run one pass first, so that ImGui knows the window before the pointer
 * acts on it.
 */
#include "app/toolkit/gui_context.h"
#include "app/program_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <SDL_scancode.h>

#include <tuple>
#include <utility>
#include <vector>

#include "app/toolkit/draw_conversion.h"
#include "app/toolkit/headless.h"
#include "app/toolkit/key_map.h"
#include "app/toolkit/repaint.h"
#include "app/toolkit/window_commands.h"

namespace vm::toolkit {
namespace {

using Repaint = std::tuple<std::uint64_t, std::uint64_t, double>;

// A window without widgets at a fixed place: the pass draws something, yet nothing in it reacts to
// input or asks for a repaint.
void empty_window() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
}

TEST(RepaintCallback, CarriesTheFinishedPassCountAndAsksOnceMoreAfterInput) {
    HeadlessGui gui{vm::app::program_fonts()};
    std::vector<Repaint> calls;
    gui.context().set_repaint_callback(
        [&](std::uint64_t pass, std::uint64_t viewport, double delay) {
            calls.emplace_back(pass, viewport, delay);
        });

    gui.pass(empty_window);  // the first pass always asks for a second one
    // The number passed is the count of passes finished before this one, so the first pass reports
    // 0 while pass_count afterwards gives 1.
    EXPECT_EQ(calls, (std::vector<Repaint>{{0, ROOT_VIEWPORT_ID, 0.0}}));
    EXPECT_EQ(gui.context().pass_count(ROOT_VIEWPORT_ID), 1u);

    calls.clear();
    gui.pass(empty_window);
    EXPECT_TRUE(calls.empty()) << "a pass without input asks for nothing";

    gui.pass([] {
        empty_window();
        request_repaint_after(0.05);
    });
    // Two passes were finished before this one, and the requested delay arrives unchanged. Nothing
    // was cleared before it because the list was still empty.
    EXPECT_EQ(calls, (std::vector<Repaint>{{2, ROOT_VIEWPORT_ID, 0.05}}));

    calls.clear();
    gui.pass(empty_window, {event::PointerMoved{{10, 10}}});
    // Input asks for the next pass at once, with no delay, even if no widget used it.
    EXPECT_EQ(calls, (std::vector<Repaint>{{3, ROOT_VIEWPORT_ID, 0.0}}));
    EXPECT_EQ(gui.context().pass_count(ROOT_VIEWPORT_ID), 4u);
    // A viewport that has had no pass counts as 0.
    EXPECT_EQ(gui.context().pass_count(99), 0u);
}

// A press and its release in one batch (a quick click, a tap, a quick key) act a pass later,
// when the held-back release is applied: that pass must ask for the one that draws the result,
// with no further event to come.
TEST(RepaintCallback, PassThatReleasesHeldBackInputAsksForOneMore) {
    const int enter = key_index(ImGuiKey_Enter);
    const std::vector<std::pair<const char*, std::vector<InputEvent>>> taps = {
        {"click", {event::PointerButton{0, true}, event::PointerButton{0, false}}},
        {"key", {event::Key{enter, true, {}}, event::Key{enter, false, {}}}},
        {"paste", {event::Paste{"x"}}},
    };
    for (const auto& [name, batch] : taps) {
        SCOPED_TRACE(name);
        // A fresh context for each case starts the pass count at 0 again: the first pass is 0, the
        // batch is 1 and the held-back release is 2.
        HeadlessGui gui{vm::app::program_fonts()};
        std::vector<Repaint> calls;
        gui.context().set_repaint_callback(
            [&](std::uint64_t pass, std::uint64_t viewport, double delay) {
                calls.emplace_back(pass, viewport, delay);
            });
        gui.pass(empty_window);
        gui.pass(empty_window, batch);
        // The pass with the batch may ask for a repaint because of its input. Those calls are
        // dropped so that the check sees the releasing pass alone.
        calls.clear();
        gui.pass(empty_window);
        EXPECT_EQ(calls, (std::vector<Repaint>{{2, ROOT_VIEWPORT_ID, 0.0}}))
            << "the pass of the release asked for nothing";
        calls.clear();
        // The request must not repeat itself, or an idle program would go on drawing.
        gui.pass(empty_window);
        EXPECT_TRUE(calls.empty()) << "a pass without input asks for nothing";
    }
}

TEST(RepaintCallback, OutsideAPassNothingIsAsked) {
    HeadlessGui gui{vm::app::program_fonts()};
    int calls = 0;
    gui.context().set_repaint_callback([&](std::uint64_t, std::uint64_t, double) { ++calls; });
    // The context exists but no pass is running, so both calls must be dropped without effect and
    // without a crash.
    request_repaint_after(0.0);
    send_window_command(command::Close{});
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(pass_window_commands().empty());
}

// ImGui 1.86 samples buttons and keys once per pass: a press and its release in one batch must
// still give a click, one pass later.
TEST(InputLatching, PressAndReleaseInOneBatchStillClick) {
    HeadlessGui gui{vm::app::program_fonts()};
    int clicks = 0;
    auto root = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        // The button covers x from 20 to 100 and y from 20 to 50, so the pointer at (40, 30) is on
        // it.
        ImGui::SetCursorScreenPos({20, 20});
        if (ImGui::Button("OK", {80, 30})) {
            ++clicks;
        }
        ImGui::End();
    };
    gui.pass(root);
    gui.pass(root, {event::PointerMoved{{40, 30}}, event::PointerButton{0, true},
                    event::PointerButton{0, false}});
    // ImGui reports a button as clicked on release, so the count rises in this pass. The pass
    // after it shows that the click is not counted twice.
    gui.pass(root);
    EXPECT_EQ(clicks, 1);
    gui.pass(root);
    EXPECT_EQ(clicks, 1);
}

// The pointer moved off the button right after a quick click, before the pass that releases
// it: the release still happens where the click was.
TEST(InputLatching, PointerMovedAwayRightAfterAQuickClickKeepsTheClick) {
    HeadlessGui gui{vm::app::program_fonts()};
    int clicks = 0;
    // Starts true so that the false expected at the end has to come from a pass.
    bool hovered_after = true;
    auto root = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        if (ImGui::Button("OK", {80, 30})) {
            ++clicks;
        }
        hovered_after = ImGui::IsItemHovered();
        ImGui::End();
    };
    gui.pass(root);
    gui.pass(root, {event::PointerMoved{{40, 30}}, event::PointerButton{0, true},
                    event::PointerButton{0, false}});
    // (250, 150) is off the button. If the move were applied before the held-back release, the
    // release would land outside and the click would be lost.
    gui.pass(root, {event::PointerMoved{{250, 150}}});
    EXPECT_EQ(clicks, 1);
    // The move that waited behind the release takes effect by this pass, with no further event.
    gui.pass(root);
    EXPECT_FALSE(hovered_after) << "the move after the click was lost";
    EXPECT_EQ(clicks, 1);
}

TEST(InputLatching, KeyTappedWithinOneBatchIsSeenPressed) {
    HeadlessGui gui{vm::app::program_fonts()};
    int enters = 0;
    auto root = [&] {
        empty_window();
        // Key repeat is off, so a key that stays down over several passes counts once.
        if (ImGui::IsKeyPressed(key_index(ImGuiKey_Enter), false)) {
            ++enters;
        }
    };
    gui.pass(root);
    const int enter = key_index(ImGuiKey_Enter);
    gui.pass(root, {event::Key{enter, true, {}}, event::Key{enter, false, {}}});
    gui.pass(root);
    gui.pass(root);
    EXPECT_EQ(enters, 1);
}

// A click into an empty field with the first letters in its batch, as when the program was busy
// while the user clicked and typed on.
TEST(InputLatching, TextTypedInTheBatchOfTheClickReachesTheFieldInOrder) {
    HeadlessGui gui{vm::app::program_fonts()};
    std::string text;
    auto root = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        ImGui::SetNextItemWidth(300);
        ImGui::InputText("##field", &text);
        ImGui::End();
    };
    EXPECT_FALSE(gui.pass(root).platform.ime.has_value());
    // The press gives the field focus in this very pass, while the release and the letters share
    // its batch.
    const PassOutput click =
        gui.pass(root, {event::PointerMoved{{60, 30}}, event::PointerButton{0, true},
                        event::PointerButton{0, false}, event::Text{"B"}, event::Text{"o"}});
    EXPECT_TRUE(click.platform.ime.has_value()) << "text input starts only a pass later";
    // The n comes in a later batch and must not overtake letters that may still be waiting from
    // the one before.
    gui.pass(root, {event::Text{"n"}});
    gui.pass(root);
    EXPECT_EQ(text, "Bon");
}

// A text field: typed text, then the copy, cut and paste that window commands turn into events.
class TextFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui.pass(root);
        // Click into the field, then type.
        gui.pass(root, {event::PointerMoved{{60, 30}}, event::PointerButton{0, true}});
        gui.pass(root, {event::PointerButton{0, false}});
        gui.pass(root, {event::Text{"Sauvé"}});
        gui.pass(root);
        ASSERT_EQ(text, "Sauvé");
    }

    std::string text;
    // The same function runs in each pass, so ImGui sees the same field id and keeps its focus and
    // cursor from pass to pass.
    std::function<void()> root = [this] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        ImGui::SetNextItemWidth(300);
        ImGui::InputText("##field", &text);
        ImGui::End();
    };
    HeadlessGui gui{vm::app::program_fonts()};
};

TEST_F(TextFieldTest, CopyGoesToTheOwnClipboardAndPasteInsertsTheGivenText) {
    // With nothing selected, a single-line ImGui field copies its whole text. The cursor stays at
    // the end, which is where the paste below goes.
    PassOutput out = gui.pass(root, {event::Copy{}});
    EXPECT_EQ(out.platform.copied_texts, std::vector<std::string>{"Sauvé"});
    EXPECT_EQ(gui.clipboard_text(), "Sauvé");
    gui.pass(root);
    // The pasted text comes from the event. The clipboard holds "Sauvé" at this point, so taking
    // it from there would give another result.
    gui.pass(root, {event::Paste{" !"}});
    gui.pass(root);
    EXPECT_EQ(text, "Sauvé !");
}

TEST_F(TextFieldTest, CutEmptiesTheFieldAndCtrlVPastesTheOwnClipboard) {
    gui.pass(root, {event::Cut{}});
    gui.pass(root);
    // The field has to be empty here, so that the text found at the end can have come only from
    // the clipboard.
    EXPECT_EQ(text, "");
    EXPECT_EQ(gui.clipboard_text(), "Sauvé");
    const KeyModifiers ctrl{true, false, false, false};
    const int v = key_index(ImGuiKey_V);
    // There is no event for the Ctrl key going down; the modifiers carried by the V events must be
    // enough to make the shortcut.
    gui.pass(root, {event::Key{v, true, ctrl}, event::Key{v, false, ctrl}});
    gui.pass(root, {event::Key{SDL_SCANCODE_LCTRL, false, {}}});
    gui.pass(root);
    EXPECT_EQ(text, "Sauvé");
}

TEST_F(TextFieldTest, ShortcutTappedWithinOneBatchKeepsItsModifiers) {
    const KeyModifiers ctrl{true, false, false, false};
    const int a = key_index(ImGuiKey_A);
    // The whole shortcut, Ctrl down to Ctrl up, is one batch. If the final empty modifiers were
    // applied before the A was seen, nothing would be selected.
    gui.pass(root, {event::Key{SDL_SCANCODE_LCTRL, true, ctrl}, event::Key{a, true, ctrl},
                    event::Key{a, false, ctrl}, event::Key{SDL_SCANCODE_LCTRL, false, {}}});
    gui.pass(root);
    // Typing replaces a selection, so X alone remains if all was selected; otherwise some of
    // "Sauvé" would be left.
    gui.pass(root, {event::Text{"X"}});
    gui.pass(root);
    EXPECT_EQ(text, "X") << "Ctrl+A did not select all";
}

// Tab, space and the arrows can move ImGui's focus between widgets. Here they must leave the field
// active.
TEST_F(TextFieldTest, NavigationKeysLeaveTheFieldTakingText) {
    for (const int key :
         {SDL_SCANCODE_TAB, SDL_SCANCODE_SPACE, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP}) {
        gui.pass(root, {event::Key{key, true, {}}});
        gui.pass(root, {event::Key{key, false, {}}});
    }
    gui.pass(root, {event::Text{"X"}});
    EXPECT_TRUE(gui.pass(root).platform.ime.has_value());
    // The left arrow moves the text cursor, so the X need not be at the end; the test asks just
    // that it arrived.
    EXPECT_NE(text.find('X'), std::string::npos) << text;
}

TEST_F(TextFieldTest, FocusedFieldReportsAnInputMethodArea) {
    const PassOutput out = gui.pass(root);
    ASSERT_TRUE(out.platform.ime.has_value());
    EXPECT_GT(out.platform.ime->max.y, out.platform.ime->min.y);
    // The pointer has rested on the field since SetUp, which is why the text cursor shape is
    // expected.
    EXPECT_EQ(out.platform.cursor, ImGuiMouseCursor_TextInput);
}

TEST(WindowCommands, ReadableDuringThePassInOrderAndGoneAfter) {
    HeadlessGui gui{vm::app::program_fonts()};
    const auto commands = gui.frame_with_commands([] {
        empty_window();
        send_window_command(command::Title{"Titre"});
        send_window_command(command::Close{});
    });
    ASSERT_EQ(commands.size(), 2u);
    // std::get throws if the first command is of another type, so this line checks the order as
    // well as the text.
    EXPECT_EQ(std::get<command::Title>(commands[0]).text, "Titre");
    EXPECT_TRUE(std::holds_alternative<command::Close>(commands[1]));
    // A command left over from the frame before would show up here and be carried out twice.
    EXPECT_TRUE(gui.frame_with_commands(empty_window).empty());
}

TEST(TextureManager, UploadsComeWithTheNextPassAndTheLastDroppedCopyFreesTheId) {
    HeadlessGui gui{vm::app::program_fonts()};
    // The first pass takes the upload of the font atlas, so that the next one holds just the two
    // textures loaded below.
    gui.pass(empty_window);
    render::TextureImage image{2, 1, {0xFF0000FFu, 0x80000080u}};
    // The optionals allow each handle to be dropped at a chosen moment with reset.
    std::optional<TextureHandle> a = gui.context().load_texture("a", image, {});
    std::optional<TextureHandle> b = gui.context().load_texture("b", image, {});
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(a->size().x, 2.0f);

    PassOutput out = gui.pass(empty_window);
    ASSERT_EQ(out.textures.uploads.size(), 2u);
    EXPECT_EQ(out.textures.uploads[0].id, texture_id_of(a->id()));
    EXPECT_TRUE(out.textures.frees.empty());

    const TextureHandle copy = *a;
    a.reset();
    EXPECT_TRUE(gui.pass(empty_window).textures.frees.empty()) << "a copy still holds it";
    // The id has to be read before the reset, as the handle is gone afterwards.
    const render::TextureId b_id = texture_id_of(b->id());
    b.reset();
    out = gui.pass(empty_window);
    // Only b is freed: the copy of a is still in scope and keeps its texture alive.
    EXPECT_EQ(out.textures.frees, std::vector<render::TextureId>{b_id});
    EXPECT_TRUE(out.textures.uploads.empty());
}

TEST(TextureManager, HandleMayOutliveTheContext) {
    std::optional<TextureHandle> handle;
    {
        // The context ends at the closing brace while the handle lives on. Reading its size, and
        // later destroying it, must not depend on the context.
        GuiContext gui;
        handle = gui.load_texture("x", {1, 1, {0xFFFFFFFFu}}, {});
    }
    EXPECT_EQ(handle->size().y, 1.0f);
}

}  // namespace
}  // namespace vm::toolkit
