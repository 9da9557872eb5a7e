/*
 * Turns a suspended state into a running one by building what drawing needs around the existing
 * window and core. The surface comes first, since it is the step whose failure is reported; after
 * it come input, fonts, style and textures, and last the window and core move into the result. The
 * pictures are registered through the GUI context and then handed out to the fields of the UI by
 * slot number.
 */
#include "app/render_state.h"

#include "app/toolkit/style.h"

namespace vm::app {

UiApp load_ui_app(toolkit::GuiContext& gui, const UiPictures& pictures, engine::StateRef shared) {
    std::array<OptionalTexture, UI_PICTURE_COUNT> slots;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::optional<PictureTexels>& texels = pictures[i].texels;
        // The index still advances, so the pictures after a missing one keep their slots.
        if (!texels) {
            continue;
        }
        const std::uint8_t filter =
            pictures[i].nearest ? render::FILTER_NEAREST : render::FILTER_LINEAR;
        constexpr std::uint8_t NO_MIPMAPS = 2;
        const render::SamplingOptions options{filter, filter, render::WRAP_CLAMP, NO_MIPMAPS};
        render::TextureImage image{texels->width,
                                   texels->height,
                                   {},
                                   render::BorrowedTexels{texels->pixels, texels->order}};
        // The texture reads the picture's own pixels, so these must outlive it.
        slots[i] = gui.load_texture(pictures[i].key, std::move(image), options);
    }
    UiApp app;
    app.background = std::move(slots[BACKGROUND_SLOT]);
    // Covers and banners each fill GAME_COUNT slots in a row: game 2 has its cover in COVER_SLOT +
    // 2.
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
    // A reference into s, moved from only in the return below, after the last use of the context,
    // pictures and options.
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
    UiApp ui_app = load_ui_app(*core.gui_context, core.pictures, core.shared);
    const WindowSettings& settings = core.options.window_settings;
    // An unset flag counts as visible, and below as not full screen: only an explicit false hides
    // the window, only an explicit true fills the screen.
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
