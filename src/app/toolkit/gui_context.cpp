/*
 * Runs one ImGui context as a series of passes: input goes in, the caller's root function draws,
 * and primitives, texture changes and platform output come out. run_pass fixes the order: adopt
 * fonts, lift input held back from the pass before, apply new events, draw between NewFrame and
 * Render, collect the results. Fonts are baked on another thread and swapped in only at the start
 * of a pass. The setters and run_pass share a recursive mutex, while the pass counts have a mutex
 * of their own.
 */
#include "app/toolkit/gui_context.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <type_traits>
#include <utility>

#include "app/toolkit/draw_conversion.h"
#include "app/toolkit/key_map.h"
#include "app/toolkit/overloaded.h"
#include "app/toolkit/prebaked_fonts.h"
#include "app/toolkit/texture_manager.h"

namespace vm::toolkit {

namespace {

// Restores the ImGui context that was current before, so that contexts may be nested.
class CurrentContext {
  public:
    // The initialiser reads the current context before the body replaces it; the other way round,
    // the destructor would restore the new one.
    explicit CurrentContext(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~CurrentContext() { ImGui::SetCurrentContext(previous_); }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

  private:
    ImGuiContext* previous_;
};

}  // namespace

GuiContext::GuiContext()
    : textures_(std::make_shared<TextureManager>()), atlas_(std::make_unique<ImFontAtlas>()) {
    IMGUI_CHECKVERSION();
    // Read before CreateContext, which makes the new context current when there is none; restoring
    // the saved pointer, even a null one, leaves the caller's state as it was.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(atlas_.get());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The way back from ImGui's current context to this object, used by current().
    io.UserData = this;
    io.BackendPlatformName = "vm_toolkit";
    io.BackendRendererName = "vm_software_renderer";
    // RendererHasVtxOffset lets ImGui emit draw commands with a vertex offset, so that a window
    // may hold more vertices than a 16-bit index reaches.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
    io.ConfigInputTextCursorBlink = false;
    // Arrows move the focus between widgets and Space or Enter activates the focused one. ImGui
    // draws no focus until the keyboard moves it, so pointer users see the pages unchanged.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.SetClipboardTextFn = clipboard_set;
    io.GetClipboardTextFn = clipboard_get;
    io.ClipboardUserData = this;
    // The text position leaves through PassOutput instead, so ImGui must not move an input method
    // window itself.
    io.ImeSetInputScreenPosFn = nullptr;
    install_key_map(io);
    ImGui::StyleColorsDark();
    ImGui::SetCurrentContext(previous);
}

// The context goes first, while atlas_ still exists. If a bake is still running, the destructor of
// bake_ then blocks until it ends, as futures of std::async do.
GuiContext::~GuiContext() {
    ImGui::DestroyContext(context_);
}

void GuiContext::set_repaint_callback(RepaintCallback callback) {
    auto guard = lock();
    repaint_callback_ = std::move(callback);
}

// Starts the bake and records the wish; adopt_fonts makes the swap. The wish is recorded even when
// it equals the fonts in use, because an earlier call may have left a different one that no pass
// has adopted yet.
void GuiContext::set_fonts(FontDefinitions definitions, std::span<const std::uint8_t> prebaked) {
    auto guard = lock();
    if (!(fonts_in_use_ && *fonts_in_use_ == definitions)) {
        prepare_fonts(definitions, prebaked);
    }
    wanted_fonts_ = std::move(definitions);
    // Only the span is kept. A later change of scale reads the bytes again, so they must stay
    // valid beyond the next pass.
    wanted_prebaked_ = prebaked;
}

void GuiContext::prepare_fonts(FontDefinitions definitions,
                               std::span<const std::uint8_t> prebaked) {
    auto guard = lock();
    const float ppp = pixels_per_point_;
    // A bake is identified by its definitions and its scale. Once adopt_fonts has taken the
    // result, valid() is false and the same request starts a new bake.
    if (bake_.valid() && bake_definitions_ == definitions && bake_pixels_per_point_ == ppp) {
        return;
    }
    // Keeps two bakes from overlapping: assigning to bake_ would block as well, but only after the
    // new thread had started. The caller waits here with the lock held.
    if (bake_.valid()) {
        bake_.wait();
    }
    // Copied before the lambda takes the definitions by move; adopt_fonts compares these two
    // fields to tell whether the bake fits.
    bake_definitions_ = definitions;
    bake_pixels_per_point_ = ppp;
    // The lambda captures values and not this, so the thread needs no lock and does not see later
    // changes of the members.
    bake_ = std::async(std::launch::async,
                       [definitions = std::move(definitions), ppp, prebaked]() mutable {
                           return load_or_bake_fonts(std::move(definitions), ppp, prebaked);
                       });
}

// Goes through context_ instead of ImGui::GetStyle, so it works whichever context is current. The
// caller gets a copy and must hand changes back with set_style.
ImGuiStyle GuiContext::style() {
    auto guard = lock();
    return context_->Style;
}

void GuiContext::set_style(const ImGuiStyle& style) {
    auto guard = lock();
    context_->Style = style;
}

TextureHandle GuiContext::load_texture(std::string name, render::TextureImage image,
                                       render::SamplingOptions options) {
    return textures_->load(std::move(name), std::move(image), options);
}

// Uses counts_mutex_ alone, so another thread can ask while a pass holds the context's lock. A
// viewport without a finished pass gives 0.
std::uint64_t GuiContext::pass_count(std::uint64_t viewport_id) const {
    std::lock_guard<std::mutex> guard(counts_mutex_);
    for (const auto& [viewport, count] : pass_counts_) {
        if (viewport == viewport_id) {
            return count;
        }
    }
    return 0;
}

std::unique_lock<std::recursive_mutex> GuiContext::lock() {
    return std::unique_lock<std::recursive_mutex>(mutex_);
}

// Waits for a pass running on another thread; inside the pass the recursive mutex lets the same
// thread through.
float GuiContext::pixels_per_point() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return pixels_per_point_;
}

// A context that is current but not in a pass gives null, as does one without UserData. The cast
// relies on UserData being a GuiContext whenever it is set.
GuiContext* GuiContext::current() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) {
        return nullptr;
    }
    auto* gui = static_cast<GuiContext*>(context->IO.UserData);
    return gui != nullptr && gui->in_pass_ ? gui : nullptr;
}

ImFont* GuiContext::font_of(FontFamily family, float size) const {
    const std::vector<ImFont*>& fonts = fonts_[static_cast<std::size_t>(family)];
    // Before the first adoption there are no baked fonts, and ImGui's current font stands in.
    if (fonts.empty()) {
        return ImGui::GetFont();
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < std::size(UI_TEXT_SIZES); ++i) {
        // The strict comparison keeps the earlier entry on a tie: size 16 is 1 away from both 15
        // and 17 and gets 15. The index found here also selects the font, so fonts must follow the
        // order of UI_TEXT_SIZES.
        if (std::abs(UI_TEXT_SIZES[i] - size) < std::abs(UI_TEXT_SIZES[best] - size)) {
            best = i;
        }
    }
    return fonts[best];
}

// The count leaves out the pass that is running: a request made during a viewport's third pass
// reports 2. The callback runs on the calling thread, and does so under the context's lock when a
// pass asks.
void GuiContext::request_repaint(double delay_seconds) {
    if (repaint_callback_) {
        repaint_callback_(pass_count(pass_viewport_), pass_viewport_, delay_seconds);
    }
}

void GuiContext::push_window_command(WindowCommand command) {
    commands_.push_back(std::move(command));
}

// The pointer stays valid only until clipboard_text_ changes next.
const char* GuiContext::clipboard_get(void* user_data) {
    auto* gui = static_cast<GuiContext*>(user_data);
    return gui->clipboard_text_.c_str();
}

// Keeps the text for a paste later in the same pass and, during a pass, also reports it to the
// platform through the output.
void GuiContext::clipboard_set(void* user_data, const char* text) {
    auto* gui = static_cast<GuiContext*>(user_data);
    gui->clipboard_text_ = text;
    if (gui->pass_platform_output_ != nullptr) {
        gui->pass_platform_output_->copied_texts.emplace_back(text);
    }
}

// Without a set_fonts the wish is empty definitions. fonts_in_use_ has no value before the first
// pass, so that pass gets past the early return and bakes even then.
void GuiContext::adopt_fonts(float pixels_per_point) {
    FontDefinitions wanted = wanted_fonts_.value_or(FontDefinitions{});
    if (fonts_in_use_ && *fonts_in_use_ == wanted && pixels_per_point == atlas_pixels_per_point_) {
        return;
    }
    BakedFonts baked;
    // A bake for another scale does not fit: one begun at 1.0 is of no use to a pass at 1.5, which
    // then loads or bakes on this thread and takes that much longer.
    if (bake_.valid() && bake_definitions_ == wanted &&
        bake_pixels_per_point_ == pixels_per_point) {
        // Waits for the thread if need be, rethrows what it threw, and leaves bake_ invalid.
        baked = bake_.get();
    } else {
        if (bake_.valid()) {
            bake_.wait();
        }
        baked = load_or_bake_fonts(wanted, pixels_per_point, wanted_prebaked_);
    }
    ImGuiIO& io = context_->IO;
    // The context must point at the new atlas before the next line frees the old one.
    io.Fonts = baked.atlas.get();
    atlas_ = std::move(baked.atlas);
    fonts_ = std::move(baked.fonts);
    // The atlas holds pointers into this vector; moving it keeps the buffer, so they stay valid.
    glyph_ranges_ = std::move(baked.glyph_ranges);
    // Needs fonts_ filled above: with an empty family font_of would ask ImGui for its current
    // font, and this context is not current yet.
    io.FontDefault = font_of(FontFamily::Proportional, BODY_TEXT_SIZE);
    fonts_in_use_ = std::move(wanted);
    atlas_pixels_per_point_ = pixels_per_point;
    textures_->queue_upload(std::move(baked.upload));
}

// Must run before apply_events, which fills the same lists again. The result tells run_pass to
// keep this pass free of other events.
bool GuiContext::release_held_back_input() {
    ImGuiIO& io = ImGui::GetIO();
    bool released = false;
    for (std::size_t b = 0; b < deferred_button_release_.size(); ++b) {
        if (deferred_button_release_[b]) {
            io.MouseDown[b] = false;
            deferred_button_release_[b] = false;
            released = true;
        }
    }
    for (int key : deferred_key_release_) {
        io.KeysDown[key] = false;
        released = true;
    }
    deferred_key_release_.clear();
    synthetic_ctrl_ = false;
    return released;
}

// Turns a batch into the state ImGui samples once per pass. With press and release of button 0 in
// one batch, MouseDown[0] stays true and its deferred flag is set; the next pass lifts it, and
// ImGui sees a click.
void GuiContext::apply_events(std::vector<InputEvent>& events) {
    ImGuiIO& io = ImGui::GetIO();
    std::array<bool, 5> pressed_now{};
    std::vector<int> keys_pressed_now;
    // A shortcut tapped within one batch (Ctrl down, A down, A up, Ctrl up) keeps the modifiers
    // of its press for this pass.
    std::optional<KeyModifiers> press_modifiers;
    auto press_key = [&](int key) {
        io.KeysDown[key] = true;
        keys_pressed_now.push_back(key);
    };
    // Copy, cut and paste arrive as single events without a key release, so the release is queued
    // together with the press.
    auto shortcut = [&](ImGuiKey key) {
        press_key(key_index(key));
        deferred_key_release_.push_back(key_index(key));
        synthetic_ctrl_ = true;
    };
    for (InputEvent& e : events) {
        std::visit(Overloaded{
                       [&](event::PointerMoved& m) { io.MousePos = m.position; },
                       [&](event::PointerGone&) { io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); },
                       [&](event::PointerButton& p) {
                           // Both button arrays have five entries; other buttons are ignored.
                           if (p.button < 0 || p.button >= 5) {
                               return;
                           }
                           const auto b = static_cast<std::size_t>(p.button);
                           if (p.pressed) {
                               io.MouseDown[b] = true;
                               pressed_now[b] = true;
                           } else if (pressed_now[b]) {
                               deferred_button_release_[b] = true;
                           } else {
                               io.MouseDown[b] = false;
                           }
                       },
                       [&](event::Wheel& w) {
                           io.MouseWheelH += w.delta.x;
                           io.MouseWheel += w.delta.y;
                       },
                       [&](event::Key& k) {
                           // Taken before the range check, so that a key outside KeysDown still
                           // updates the modifiers.
                           modifiers_ = k.modifiers;
                           if (k.key < 0 || k.key >= static_cast<int>(std::size(io.KeysDown))) {
                               return;
                           }
                           if (k.pressed) {
                               press_key(k.key);
                               press_modifiers = k.modifiers;
                           } else if (std::find(keys_pressed_now.begin(), keys_pressed_now.end(),
                                                k.key) != keys_pressed_now.end()) {
                               deferred_key_release_.push_back(k.key);
                           } else {
                               io.KeysDown[k.key] = false;
                           }
                       },
                       [&](event::Text& t) { io.AddInputCharactersUTF8(t.text.c_str()); },
                       [&](event::Focus& f) {
                           io.AddFocusEvent(f.focused);
                           if (!f.focused) {
                               // Once the focus is gone, modifier releases may go elsewhere, and a
                               // held Ctrl would stick.
                               modifiers_ = {};
                           }
                       },
                       [&](event::Copy&) { shortcut(ImGuiKey_C); },
                       [&](event::Cut&) { shortcut(ImGuiKey_X); },
                       [&](event::Paste& p) {
                           // Must be in place before the widget handles V in this pass and reads
                           // it through clipboard_get.
                           clipboard_text_ = std::move(p.text);
                           shortcut(ImGuiKey_V);
                       },
                   },
                   e);
    }
    // ImGui 1.86 activates with Space only; Enter is the other key a desktop activates with.
    if (io.KeysDown[key_index(ImGuiKey_Enter)] || io.KeysDown[key_index(ImGuiKey_KeyPadEnter)]) {
        // ImGui zeroes NavInputs at the end of a frame, so this is set anew in each pass while the
        // key is down.
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    }
    const KeyModifiers m = press_modifiers.value_or(modifiers_);
    io.KeyCtrl = m.ctrl || synthetic_ctrl_;
    // Held Shift, Alt or Super are masked during a synthetic shortcut, so that ImGui sees plain
    // Ctrl with the letter.
    io.KeyShift = m.shift && !synthetic_ctrl_;
    io.KeyAlt = m.alt && !synthetic_ctrl_;
    io.KeySuper = m.super && !synthetic_ctrl_;
}

PassOutput GuiContext::run_pass(PassInput input, const std::function<void()>& root) {
    auto guard = lock();
    pixels_per_point_ = input.native_pixels_per_point * zoom_factor();
    // Before the context becomes current: a bake still running allocates through ImGui, which
    // counts allocations in the current context.
    adopt_fonts(pixels_per_point_);
    CurrentContext current_context(context_);
    ImGuiIO& io = ImGui::GetIO();
    PassOutput out;

    io.DisplaySize = input.screen_size.value_or(ImVec2(0.0f, 0.0f));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // ImGui needs a positive time step: two passes with the same time get 1e-6, and the first,
    // having no predecessor, a sixtieth of a second.
    io.DeltaTime =
        first_pass_ ? 1.0f / 60.0f : std::max(static_cast<float>(input.time - last_time_), 1e-6f);
    last_time_ = input.time;
    clipboard_text_ = std::move(input.clipboard_text);
    // A release held back from the last pass is seen alone, where the pointer was when it
    // happened: events that came since wait one pass more, so that a pointer moved off a
    // button right after a quick click does not take the click with it.
    std::vector<InputEvent> events = std::move(held_events_);
    held_events_.clear();
    // Held events are older and go first.
    events.insert(events.end(), std::make_move_iterator(input.events.begin()),
                  std::make_move_iterator(input.events.end()));
    const bool released = release_held_back_input();
    if (released) {
        held_events_ = std::move(events);
        events.clear();
    }
    // Runs with an empty batch too: this clears the Ctrl of a shortcut that was just released.
    apply_events(events);
    // The release's effect (a click, a key's action) comes in this pass and is drawn in the
    // next: a pass that releases held-back input asks for one, as a pass with events does.
    out.had_input = released || !events.empty();

    pass_viewport_ = input.viewport_id;
    pass_platform_output_ = &out.platform;
    commands_.clear();
    in_pass_ = true;
    ImGui::NewFrame();
    root();
    ImGui::Render();
    in_pass_ = false;
    // Points into the local out, so it must not outlive the drawing.
    pass_platform_output_ = nullptr;
    // Commands exist only while root runs; whoever wants them copies them there.
    commands_.clear();

    out.primitives = convert_draw_data(*ImGui::GetDrawData());
    out.platform.cursor = ImGui::GetMouseCursor();
    // The field active at the end of the pass, not the one io.WantTextInput saw at its start:
    // text input starts with the pass of the click, before the user's next keystrokes arrive.
    if (context_->WantTextInputNextFrame == 1 && context_->PlatformImePos.x != FLT_MAX) {
        const ImVec2 pos = context_->PlatformImePos;
        // A caret one point wide and one line high: at (100, 80) with font size 12.5 it ends at
        // (101, 92.5).
        out.platform.ime = ImeArea{pos, ImVec2(pos.x + 1.0f, pos.y + ImGui::GetFontSize())};
    }
    out.textures = textures_->take_changes();
    out.pixels_per_point = pixels_per_point_;

    // Asked before the count goes up, so the first pass of a viewport reports 0, in line with
    // requests made by root.
    if (out.had_input || first_pass_) {
        request_repaint(0.0);
    }
    first_pass_ = false;
    {
        std::lock_guard<std::mutex> counts_guard(counts_mutex_);
        auto it = std::find_if(pass_counts_.begin(), pass_counts_.end(),
                               [&](const auto& entry) { return entry.first == pass_viewport_; });
        if (it == pass_counts_.end()) {
            pass_counts_.emplace_back(pass_viewport_, 1);
        } else {
            ++it->second;
        }
    }
    return out;
}

}  // namespace vm::toolkit
