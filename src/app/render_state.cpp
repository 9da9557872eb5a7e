#include "app/render_state.h"

#include <future>

#include "app/embedded_assets.h"
#include "app/prebaked_assets.h"
#include "app/toolkit/style.h"

namespace vm::app {

namespace {

using PictureImages = std::array<std::optional<render::TextureImage>, EMBEDDED_TEXTURES.size()>;

PictureImages copy_pictures() {
    static_assert(std::tuple_size_v<decltype(PREBAKED_PICTURES)> ==
                  std::tuple_size_v<decltype(EMBEDDED_TEXTURES)>);
    PictureImages images;
    for (std::size_t i = 0; i < EMBEDDED_TEXTURES.size(); ++i) {
        if (const std::optional<PrebakedPicture>& picture = PREBAKED_PICTURES[i]) {
            images[i] = render::TextureImage{
                picture->width, picture->height, {picture->pixels.begin(), picture->pixels.end()}};
        }
    }
    return images;
}

// Main thread only: made by prepare_ui_pictures, taken by the next load_ui_app.
std::future<PictureImages>& pictures_ahead() {
    static std::future<PictureImages> pictures;
    return pictures;
}

}  // namespace

void prepare_ui_pictures() {
    if (!pictures_ahead().valid()) {
        pictures_ahead() = std::async(std::launch::async, copy_pictures);
    }
}

UiApp load_ui_app(toolkit::GuiContext& gui, engine::StateRef shared) {
    PictureImages images = pictures_ahead().valid() ? pictures_ahead().get() : copy_pictures();
    std::array<OptionalTexture, EMBEDDED_TEXTURES.size()> slots;
    for (std::size_t i = 0; i < EMBEDDED_TEXTURES.size(); ++i) {
        if (!images[i]) {
            continue;
        }
        const std::uint8_t filter =
            EMBEDDED_TEXTURES[i].nearest ? render::FILTER_NEAREST : render::FILTER_LINEAR;
        constexpr std::uint8_t NO_MIPMAPS = 2;
        const render::SamplingOptions options{filter, filter, render::WRAP_CLAMP, NO_MIPMAPS};
        slots[i] = gui.load_texture(EMBEDDED_TEXTURES[i].key, std::move(*images[i]), options);
    }
    UiApp app;
    app.background = std::move(slots[0]);
    for (std::size_t game = 0; game < engine::GAME_COUNT; ++game) {
        app.covers[game] = std::move(slots[COVER_SLOT + game]);
        app.banners[game] = std::move(slots[BANNER_SLOT + game]);
    }
    app.walk_sprite = std::move(slots[WALK_SPRITE_SLOT]);
    app.chat_icon = std::move(slots[CHAT_ICON_SLOT]);
    app.app_logo = std::move(slots[APP_LOGO_SLOT]);
    app.shared = std::move(shared);
    return app;
}

RunnerState create_render_state(SuspendedState s) {
    RunnerCore& core = s.core;
    auto surface = Surface::create(core.presenter_context, s.window);
    if (auto* error = std::get_if<PresenterError>(&surface)) {
        return runner_state::Failed{
            RunnerError{runner_error::Presenter{std::move(*error), PRESENTER_SURFACE_CREATION}}};
    }
    auto input = std::make_unique<toolkit::InputState>(s.window->sdl(), toolkit::ROOT_VIEWPORT_ID,
                                                       s.window->scale_factor());
    // Adopted by the next pass when they differ from the fonts in use.
    core.gui_context->set_fonts(core.fonts.definitions, core.fonts.prebaked);
    toolkit::set_program_style(*core.gui_context);
    UiApp ui_app = load_ui_app(*core.gui_context, core.shared);
    const WindowSettings& settings = core.options.window_settings;
    const bool visible = settings.visible != std::optional<bool>(false);
    const bool fullscreen = settings.fullscreen == std::optional<bool>(true);
    return RunningState{
        .window = std::move(s.window),
        .visible = visible,
        .fullscreen = fullscreen,
        .pending_events = {},
        .ui_app = std::move(ui_app),
        .input_state = std::move(input),
        .surface = std::move(std::get<std::unique_ptr<Surface>>(surface)),
        .core = std::move(core),
    };
}

}  // namespace vm::app
