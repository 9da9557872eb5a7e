#include "app/render_state.h"

#include <cstring>
#include <future>

#include "app/embedded_assets.h"
#include "app/toolkit/fonts.h"
#include "app/toolkit/style.h"
#include "app/webp_decode.h"

namespace vm::app {

namespace {

std::optional<toolkit::TextureHandle> register_picture(toolkit::GuiContext& gui,
                                                       const std::string& key,
                                                       std::optional<ColorImage> image,
                                                       bool nearest) {
    if (!image) {
        return std::nullopt;
    }
    render::TextureImage texture;
    texture.width = image->width;
    texture.height = image->height;
    texture.pixels.resize(std::size_t{image->width} * image->height);
    // R, G, B, A bytes are the words with R in byte 0 on this little-endian target.
    std::memcpy(texture.pixels.data(), image->rgba.data(), image->rgba.size());
    const std::uint8_t filter = nearest ? render::FILTER_NEAREST : render::FILTER_LINEAR;
    constexpr std::uint8_t NO_MIPMAPS = 2;
    const render::SamplingOptions options{filter, filter, render::WRAP_CLAMP, NO_MIPMAPS};
    return gui.load_texture(key, std::move(texture), options);
}

}  // namespace

std::optional<toolkit::TextureHandle> load_embedded_texture(toolkit::GuiContext& gui,
                                                            const std::string& key,
                                                            std::span<const std::uint8_t> bytes,
                                                            bool nearest) {
    return register_picture(gui, key, decode_webp(bytes), nearest);
}

PreparedPictures prepare_pictures() {
    static_assert(std::tuple_size_v<decltype(PreparedPictures::decoded)> ==
                  EMBEDDED_TEXTURES.size());
    PreparedPictures pictures;
    for (std::size_t i = 0; i < EMBEDDED_TEXTURES.size(); ++i) {
        pictures.decoded[i] =
            std::async(std::launch::async, decode_webp, EMBEDDED_TEXTURES[i].bytes);
    }
    return pictures;
}

UiApp load_ui_app(toolkit::GuiContext& gui, StateRef shared, PreparedPictures pictures) {
    std::array<OptionalTexture, EMBEDDED_TEXTURES.size()> slots;
    for (std::size_t i = 0; i < EMBEDDED_TEXTURES.size(); ++i) {
        const EmbeddedTexture& row = EMBEDDED_TEXTURES[i];
        slots[i] = register_picture(gui, row.key, pictures.decoded[i].get(), row.nearest);
    }
    UiApp app;
    app.background = std::move(slots[0]);
    app.covers = {std::move(slots[1]), std::move(slots[2]), std::move(slots[3])};
    app.banners = {std::move(slots[4]), std::move(slots[5]), std::move(slots[6])};
    app.walk_sprite = std::move(slots[7]);
    app.chat_icon = std::move(slots[8]);
    app.app_logo = std::move(slots[9]);
    app.shared = std::move(shared);
    return app;
}

RunnerState create_render_state(SuspendedState s) {
    // 1
    auto surface = Surface::create(s.presenter_context, s.window);
    if (auto* error = std::get_if<PresenterError>(&surface)) {
        return runner_state::Failed{
            RunnerError{runner_error::Presenter{std::move(*error), PRESENTER_SURFACE_CREATION}}};
    }
    // 2
    auto input = std::make_unique<toolkit::InputState>(s.window->sdl(), toolkit::ROOT_VIEWPORT_ID,
                                                       s.window->scale_factor());
    // 3: adopted by the next pass when they differ from the fonts in use.
    s.gui_context->set_fonts(toolkit::program_font_definitions());
    // 4
    toolkit::set_program_style(*s.gui_context);
    // 5, 6
    UiApp ui_app = load_ui_app(*s.gui_context, s.shared,
                               s.pictures ? std::move(*s.pictures) : prepare_pictures());
    s.pictures.reset();
    // 7
    const WindowSettings& settings = s.options.window_settings;
    const bool visible = settings.visible != std::optional<bool>(false);
    const bool fullscreen = settings.fullscreen == std::optional<bool>(true);
    return RunningState{
        .root_view = std::move(s.root_view),
        .visible = visible,
        .fullscreen = fullscreen,
        .pending_events = {},
        .ui_app = std::move(ui_app),
        .presenter_context = std::move(s.presenter_context),
        .shared = std::move(s.shared),
        .renderer = std::move(s.renderer),
        .options = std::move(s.options),
        .window = std::move(s.window),
        .input_state = std::move(input),
        .surface = std::move(std::get<std::unique_ptr<Surface>>(surface)),
        .gui_context = std::move(s.gui_context),
    };
}

}  // namespace vm::app
