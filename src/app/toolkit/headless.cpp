/*
 * Drives a GuiContext without a window: each pass advances a fixed clock, and its output is
 * painted into a frame in memory that can be saved as PNG or PPM. Copied text is carried from pass
 * to pass, so a later one can paste it. Texture uploads and frees reach the renderer only through
 * render, so the outputs of successive passes should all be rendered, in order.
 */
#include "app/toolkit/headless.h"

#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/toolkit/fonts.h"
#include "app/toolkit/style.h"
#include "render/simd_level.h"

namespace vm::toolkit {

namespace {

// Drops the top byte of each word: 0xFF336699 becomes 0x33, 0x66, 0x99.
std::vector<std::uint8_t> rgb_bytes(const HeadlessFrame& frame) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frame.pixels.size() * 3);
    for (std::uint32_t word : frame.pixels) {
        bytes.push_back(static_cast<std::uint8_t>(word >> 16));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        bytes.push_back(static_cast<std::uint8_t>(word));
    }
    return bytes;
}

}  // namespace

HeadlessGui::HeadlessGui(const FontSource& fonts, ImVec2 screen_points, float pixels_per_point)
    : context_(std::make_shared<GuiContext>()),
      renderer_(render::RendererSettings{}, render::detect_simd_level()),
      screen_(screen_points),
      pixels_per_point_(pixels_per_point) {
    // The context starts at 1 pixel per point, so this bake is for that scale; with another scale
    // the first pass bakes again.
    context_->set_fonts(fonts.definitions, fonts.prebaked);
    set_program_style(*context_);
}

PassOutput HeadlessGui::pass(const std::function<void()>& root, std::vector<InputEvent> events) {
    PassInput input;
    // A fixed step instead of the real clock keeps time-dependent drawing repeatable.
    time_ += 1.0 / 60.0;
    input.time = time_;
    input.screen_size = screen_;
    input.native_pixels_per_point = pixels_per_point_;
    input.events = std::move(events);
    input.clipboard_text = clipboard_;
    PassOutput out = context_->run_pass(std::move(input), root);
    // With several copies in one pass the last one wins; without a copy the old text stays.
    if (!out.platform.copied_texts.empty()) {
        clipboard_ = out.platform.copied_texts.back();
    }
    return out;
}

// The result refers to frame_, which the next render overwrites. A screen of 1180 × 740 points at
// 1.5 gives 1770 × 1110 pixels, and neither side falls below 1.
const HeadlessFrame& HeadlessGui::render(const PassOutput& output) {
    const auto w = static_cast<std::uint64_t>(std::lround(screen_.x * pixels_per_point_));
    const auto h = static_cast<std::uint64_t>(std::lround(screen_.y * pixels_per_point_));
    frame_.width = std::max<std::uint64_t>(w, 1);
    frame_.height = std::max<std::uint64_t>(h, 1);
    frame_.pixels.assign(frame_.width * frame_.height, 0);
    render::render_frame(
        renderer_, {frame_.pixels.data(), frame_.pixels.size(), frame_.width, frame_.height},
        output.primitives, output.textures.uploads, output.textures.frees, output.pixels_per_point);
    return frame_;
}

const HeadlessFrame& HeadlessGui::frame(const std::function<void()>& root,
                                        std::vector<InputEvent> events) {
    output_ = pass(root, std::move(events));
    return render(output_);
}

std::vector<WindowCommand> HeadlessGui::frame_with_commands(const std::function<void()>& root,
                                                            std::vector<InputEvent> events) {
    std::vector<WindowCommand> commands;
    frame(
        [&] {
            root();
            // Copied inside the pass, because run_pass clears the commands once root returns.
            commands = pass_window_commands();
        },
        std::move(events));
    return commands;
}

bool write_png(const HeadlessFrame& frame, const std::string& path) {
    const std::vector<std::uint8_t> bytes = rgb_bytes(frame);
    // The rows are packed without padding, hence a stride of three bytes per pixel.
    return stbi_write_png(path.c_str(), static_cast<int>(frame.width),
                          static_cast<int>(frame.height), 3, bytes.data(),
                          static_cast<int>(frame.width * 3)) != 0;
}

bool write_ppm(const HeadlessFrame& frame, const std::string& path) {
    // The deleter closes the file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbe"),
                                                         std::fclose);
    if (!file) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = rgb_bytes(frame);
    std::fprintf(file.get(), "P6\n%llu %llu\n255\n", static_cast<unsigned long long>(frame.width),
                 static_cast<unsigned long long>(frame.height));
    // fwrite may only fill the buffer; flushing here brings a failed write into the result, since
    // the deleter discards what fclose returns.
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
           std::fflush(file.get()) == 0;
}

}  // namespace vm::toolkit
