// The GUI context: one ImGui context with what the program expects of its toolkit around it:
// a lock, a repaint callback with per-viewport pass counts, font definitions adopted between
// passes, the texture manager and the window commands of the pass.
//
// A pass:
//     vm::toolkit::GuiContext gui;
//     vm::toolkit::PassInput input;
//     input.time = seconds;
//     input.screen_size = ImVec2{1180, 740};
//     input.events.push_back(vm::toolkit::event::PointerMoved{{100, 80}});
//     vm::toolkit::PassOutput out = gui.run_pass(std::move(input), [] { ImGui::Text("..."); });
// out.primitives, out.textures and out.pixels_per_point are what render_frame takes
// (headless.h does that without a window).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit/fonts.h"
#include "app/toolkit/pass_io.h"
#include "app/toolkit/repaint.h"
#include "app/toolkit/texture_handle.h"
#include "app/toolkit/window_commands.h"
#include "render/texture_store.h"

namespace vm::toolkit {

class TextureManager;

class GuiContext {
  public:
    // ImGui's defaults, except: no ini or log file, ImGui's dark style, no blinking text cursor
    // (nothing repaints for the blink), keyboard navigation on, ImGui's built-in font until
    // set_fonts.
    GuiContext();
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // Called with (finished passes of the viewport, viewport id, delay) for every repaint
    // request, from the thread that asks.
    void set_repaint_callback(RepaintCallback callback);

    // Adopted at the start of the next pass when they differ from the fonts in use; equal
    // definitions change nothing. New definitions are baked (or read from prebaked when it holds
    // their bake at this scale: prebaked_fonts.h) on a thread of their own from now until that
    // pass.
    void set_fonts(FontDefinitions definitions, std::span<const std::uint8_t> prebaked = {});

    // Starts baking (or loading) these definitions at the pixels per point of the latest pass,
    // for a set_fonts to come, so that it runs beside whatever comes before that.
    void prepare_fonts(FontDefinitions definitions, std::span<const std::uint8_t> prebaked = {});

    ImGuiStyle style();
    void set_style(const ImGuiStyle& style);

    // image: bytes r, g, b, a per word, alpha premultiplied, rows top down. The whole image is
    // among the uploads of the next pass.
    TextureHandle load_texture(std::string name, render::TextureImage image,
                               render::SamplingOptions options);

    // One pass: input applied, root drawn, output tessellated. A pass with input (events, or
    // the release of a press that came with its release in one batch, which ImGui sees a pass
    // later) and the first pass ask for one more repaint: ImGui settles hover and active
    // states, and what the input did is drawn, without any further event.
    PassOutput run_pass(PassInput input, const std::function<void()>& root);

    // Passes finished for the viewport.
    std::uint64_t pass_count(std::uint64_t viewport_id) const;

    // The context's lock. run_pass holds it; it may be taken again inside the pass.
    std::unique_lock<std::recursive_mutex> lock();

    // The program's zoom: always 1.
    float zoom_factor() const { return 1.0f; }
    // native pixels per point × zoom of the latest pass.
    float pixels_per_point() const;

    ImGuiContext* imgui() const { return context_; }

    // The context whose pass runs now on this thread, or null.
    static GuiContext* current();

    // Used by the free functions of fonts.h, repaint.h and window_commands.h.
    ImFont* font_of(FontFamily family, float size) const;
    void request_repaint(double delay_seconds);
    void push_window_command(WindowCommand command);
    const std::vector<WindowCommand>& window_commands() const { return commands_; }

  private:
    void adopt_fonts(float pixels_per_point);
    // Lifts what the last pass held down; true when there was any.
    bool release_held_back_input();
    void apply_events(std::vector<InputEvent>& events);
    static const char* clipboard_get(void* user_data);
    static void clipboard_set(void* user_data, const char* text);

    mutable std::recursive_mutex mutex_;
    ImGuiContext* context_ = nullptr;
    std::shared_ptr<TextureManager> textures_;

    RepaintCallback repaint_callback_;
    mutable std::mutex counts_mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pass_counts_;  // (viewport, count)

    std::optional<FontDefinitions> wanted_fonts_;
    std::span<const std::uint8_t> wanted_prebaked_;
    std::optional<FontDefinitions> fonts_in_use_;
    float atlas_pixels_per_point_ = 0.0f;
    // The context's io.Fonts: the context does not own it, so that a baked atlas can take its
    // place.
    std::unique_ptr<ImFontAtlas> atlas_;
    std::array<std::vector<ImFont*>, 2> fonts_;
    std::vector<ImWchar> glyph_ranges_;
    std::future<BakedFonts> bake_;
    FontDefinitions bake_definitions_;
    float bake_pixels_per_point_ = 0.0f;

    float pixels_per_point_ = 1.0f;
    double last_time_ = 0.0;
    bool first_pass_ = true;

    // Input latched across passes: a press that came with its release in one batch stays down
    // for one pass, since ImGui 1.86 samples the state once per pass.
    std::array<bool, 5> deferred_button_release_{};
    std::vector<int> deferred_key_release_;
    // Events that came while a held-back release was due: they follow it a pass later.
    std::vector<InputEvent> held_events_;
    KeyModifiers modifiers_;
    bool synthetic_ctrl_ = false;

    // During a pass: the clipboard text the paste shortcut reads, and where copies go.
    std::string clipboard_text_;
    PlatformOutput* pass_platform_output_ = nullptr;
    std::uint64_t pass_viewport_ = ROOT_VIEWPORT_ID;
    bool in_pass_ = false;
    std::vector<WindowCommand> commands_;
};

using GuiContextRef = std::shared_ptr<GuiContext>;

}  // namespace vm::toolkit
