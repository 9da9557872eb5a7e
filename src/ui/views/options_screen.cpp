/*
 * Draws the Options page as two framed columns, game details on the left and installation choices
 * on the right. Each pass reads the shared state into an OptionsPageState, computes the layout and
 * both frame heights, and draws; the widgets edit that copy or raise request flags in it, and
 * apply_options_state receives it at the end. The two height functions repeat the drawing
 * functions' items, spaces and conditions in the same order. A change to one side must be made in
 * the other, or the frames are centred on wrong heights.
 */
#include "ui/views/options_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/text.h"
#include "settings.h"
#include "ui/palette.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Flow;
using toolkit::FontFamily;
using toolkit::FrameStyle;
using toolkit::Sense;
using toolkit::StrokeSide;

namespace {

// The last four numbers of a style are its margins, the horizontal pair first. The two boxes' side
// margins, 10 + 10 and 8 + 8, are the 20 and 16 that the row functions below take off the item
// width, so changing them here means changing those too.
constexpr FrameStyle LEFT_FRAME{PANEL_FILL, 1.2f, BORDER_DIM, 4, 14, 14, 16, 16};
constexpr FrameStyle RIGHT_FRAME{PANEL_FILL, 1.2f, BORDER_DIM, 4, 22, 22, 16, 16};
constexpr FrameStyle ARCHIVE_BOX{INSET_FILL, 1.0f, BORDER_DIM, 3, 10, 10, 4, 4};
constexpr FrameStyle FOLDER_BOX{INSET_FILL, 1.0f, BORDER_DIM, 3, 8, 8, 4, 4};
constexpr float COLUMN_GAP = 20;
const ImVec2 COVER_SIZE{196, 294};
// These row heights serve both the height calculation and the drawing.
constexpr float ARCHIVE_ROW_HEIGHT = 26;
constexpr float FOLDER_ROW_HEIGHT = 28;
constexpr float HEADER_ROW_HEIGHT = 22;
constexpr float OPTIONS_ROW_HEIGHT = 26;
constexpr float NAV_ROW_HEIGHT = 40;

bool full_pack(const OptionsPageState& page) {
    return page.install_method == engine::InstallMethod::FullPack;
}

constexpr std::string_view METHOD_LABEL = "MÉTHODE D'INSTALLATION";

// The height of one unwrapped line; the game description wraps and is measured separately.
float label_height(std::string_view text, float size) {
    return toolkit::text_size(FontFamily::Proportional, size, text).y;
}

// Used for measuring and for drawing, so that both see the same text.
std::string edition_line(const OptionsPageState& page) {
    return engine::fill_template("{} • v{}",
                                 {text_of(EDITION_LABELS, page.selected_game), page.version_text});
}

// C: the width of the right column's items, 44 less than its content.
float item_width_of(const Area& column) {
    // A content width of 620 gives items of 576.
    return column.rect().GetWidth() - 44;
}

}  // namespace

// Limits the right column to 620 to 810, centres the row in what is left and puts at most 20 above
// it. At 1200 by 600 the column is 810, the pad (1200 - 1062) / 2 = 69 and the top space 20. At
// 1000 the column is 748 and the pad 0; at 800 the column stays at its minimum of 620.
OptionsLayout options_layout(float width, float height, float item_spacing) {
    OptionsLayout layout;
    layout.right_width = std::min(810.0f, std::max(620.0f, width - 252));
    layout.row_pad = std::max(0.0f, (width - (layout.right_width + 252)) / 2);
    layout.top_space = std::min(20.0f, std::max(2.0f, (height - 496) / 2));
    // Pad, left frame, its spacing, the gap, the right frame with its margins.
    const float row_end = layout.row_pad + LEFT_FRAME.left + LEFT_CONTENT_WIDTH + LEFT_FRAME.right +
                          item_spacing + COLUMN_GAP + RIGHT_FRAME.left + layout.right_width +
                          RIGHT_FRAME.right;
    // The pad was computed without the right frame's margins and the item spacing, so the row can
    // end beyond the available width. The overrun comes off the right column alone: a row ending
    // at 1030 in a width of 1000 is drawn with 718 instead of 748.
    layout.drawn_right_width = layout.right_width - std::max(0.0f, row_end - width);
    return layout;
}

// The opacity grows with the square of the strip's position, so the fade starts gently: about 5
// for the first strip, about 80 for the fourth and 245 for the last. The banner's bottom edge thus
// nearly takes on the panel's colour.
std::array<std::uint8_t, 7> banner_fade_alphas() {
    std::array<std::uint8_t, 7> alphas{};
    for (int i = 0; i < 7; ++i) {
        const float f = static_cast<float>(i + 1) / 7.0f;
        // The clamp keeps the value in the range of a byte; converting a float outside it would be
        // undefined.
        const float a = std::min(255.0f, std::max(0.0f, 245.0f * (f * f)));
        alphas[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::trunc(a));
    }
    return alphas;
}

// Finds the centred part of the texture that has the rectangle's proportions, so the image fills
// it undistorted. A 4:1 texture in a 2:1 rectangle has f = 0.5 and shows u from 0.25 to 0.75 at
// full height. Both heights and the texture's width must be above zero, as they end up as
// divisors.
UvSpan banner_crop(ImVec2 rect_size, ImVec2 texture_size) {
    const float a_r = rect_size.x / rect_size.y;
    const float a_t = texture_size.x / texture_size.y;
    if (a_t > a_r) {
        const float f = a_r / a_t;
        return {{(1 - f) / 2, 0}, {(1 - f) / 2 + f, 1}};
    }
    // The texture is taller in proportion, so the top and bottom are cut: 2:1 in a 4:1 rectangle
    // shows v from 0.25 to 0.75. Equal proportions give f = 1 and the whole image.
    const float f = a_t / a_r;
    return {{0, (1 - f) / 2}, {1, (1 - f) / 2 + f}};
}

std::string download_host(std::string_view server) {
    const std::size_t scheme = server.find("://");
    if (scheme != std::string_view::npos) {
        server.remove_prefix(scheme + 3);
    }
    // The path, query and fragment go before the search for '@', so that one appearing there is
    // not taken for the end of the user part.
    server = server.substr(0, server.find_first_of("/?#"));
    // The last '@' counts, so an earlier one inside the user part is removed with it.
    const std::size_t at = server.rfind('@');
    if (at != std::string_view::npos) {
        server.remove_prefix(at + 1);
    }
    // A bracketed IPv6 address contains colons, so it is cut after its bracket and not at the
    // first colon. If the closing bracket is missing, npos + 1 wraps to 0 and the result is empty.
    if (!server.empty() && server.front() == '[') {
        return std::string(server.substr(0, server.find(']') + 1));
    }
    return std::string(server.substr(0, server.find(':')));
}

// Counterpart of show_game_info_card. An item adds its own height, the toolkit's spacing and the
// explicit space after it; with a spacing of 3 the cover adds 294 + 3 + 12 = 309. The description
// comes last and has no spacing after it.
float game_info_frame_height(const OptionsPageState& page, const app::UiApp& app, float spacing) {
    const engine::GameId game = page.selected_game;
    float height = app.covers[engine::index_of(game)] ? COVER_SIZE.y + spacing + 12 : 0;
    height += label_height(text_of(GAME_TITLES, game), 14.0f) + spacing + 3;
    height += label_height(edition_line(page), 11.2f) + spacing + 3;
    height += label_height(text_of(GAME_CREDITS, game), 10.8f) + spacing + 10;
    height += toolkit::wrapped_text_height(FontFamily::Proportional, 10.8f,
                                           text_of(GAME_DESCRIPTIONS, game), LEFT_CONTENT_WIDTH);
    return LEFT_FRAME.top + height + LEFT_FRAME.bottom;
}

// Counterpart of show_install_config, with the same conditions: a banner only if its texture
// exists, a second card only for games with a full pack.
float install_config_frame_height(const OptionsPageState& page, const app::UiApp& app,
                                  float spacing) {
    const engine::GameId game = page.selected_game;
    float height = app.banners[engine::index_of(game)] ? BANNER_HEIGHT + spacing + 10 : 0;
    height += label_height(METHOD_LABEL, 11.0f) + spacing + 6;
    height += OPTION_CARD_HEIGHT + spacing;
    if (engine::game_record(game).full_pack) {
        if (full_pack(page)) {
            // The archive box appears only while the full pack is chosen: a space of 4, then 4 +
            // 26 + 4 for the box, and the spacing.
            height += 4 + ARCHIVE_BOX.top + ARCHIVE_ROW_HEIGHT + ARCHIVE_BOX.bottom + spacing;
        }
        height += 6 + OPTION_CARD_HEIGHT + spacing;
    }
    height += 12 + HEADER_ROW_HEIGHT + spacing;
    height += 4 + FOLDER_BOX.top + FOLDER_ROW_HEIGHT + FOLDER_BOX.bottom + spacing;
    height += 10 + OPTIONS_ROW_HEIGHT + spacing;
    // The separator: 12 above, 1 for the line itself, and the spacing and 10 below.
    height += 12 + 1 + spacing + 10;
    height += NAV_ROW_HEIGHT;
    return RIGHT_FRAME.top + height + RIGHT_FRAME.bottom;
}

void show_options_screen(Area& ui, const app::UiApp& app) {
    // A working copy: nothing drawn below writes to the shared state directly, and edits take
    // effect when the copy is applied at the end of the pass.
    OptionsPageState page = read_options_state(app.shared);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    const OptionsLayout layout =
        options_layout(ui.available_width(), ui.available_height(), spacing.x);
    ui.space(layout.top_space);
    // The frames are centred on heights known before they are drawn. A method card clicked in
    // this pass changes the right frame's content after that; the toolkit draws another pass
    // after every input, which centres the new heights.
    const FrameHeights heights{game_info_frame_height(page, app, spacing.y),
                               install_config_frame_height(page, app, spacing.y)};
    // The taller frame sets the row's height, and the shorter one is placed within it.
    Area row = ui.row(std::max(heights.left, heights.right));
    show_options_columns(row, page, app, layout, heights);
    ui.take(row.used());
    apply_options_state(app.shared, std::move(page));
}

void show_options_columns(Area& row, OptionsPageState& page, const app::UiApp& app,
                          const OptionsLayout& layout, FrameHeights heights) {
    row.space(layout.row_pad);
    {
        Area slot =
            row.slot({LEFT_FRAME.left + LEFT_CONTENT_WIDTH + LEFT_FRAME.right, heights.left},
                     Flow::TopDown, false);
        {
            // The frame has a block of its own so that it is finished before slot.used() is read
            // for the row.
            toolkit::Frame left(slot, LEFT_FRAME, LEFT_CONTENT_WIDTH, Flow::TopDown, true);
            show_game_info_column(left.content(), page, app);
        }
        row.take(slot.used());
    }
    row.space(COLUMN_GAP);
    {
        // Uses the drawn width, already reduced by the overrun, and not right_width, which could
        // push the frame past the window's edge.
        Area slot = row.slot(
            {RIGHT_FRAME.left + layout.drawn_right_width + RIGHT_FRAME.right, heights.right},
            Flow::TopDown, false);
        {
            toolkit::Frame right(slot, RIGHT_FRAME, layout.drawn_right_width, Flow::TopDown, false);
            show_install_config_column(right.content(), page, app);
        }
        row.take(slot.used());
    }
}

void show_game_info_column(Area& column, const OptionsPageState& page, const app::UiApp& app) {
    show_game_info_card(column, page, app);
}

void show_game_info_card(Area& column, const OptionsPageState& page, const app::UiApp& app) {
    const engine::GameId game = page.selected_game;
    if (const auto& cover = app.covers[engine::index_of(game)]) {
        const ImRect rect = column.allocate(COVER_SIZE, Sense::Hover, "cover").rect;
        const toolkit::Painter painter = column.painter();
        // The shadow is the cover's rectangle moved down by 6; drawn before the image, it shows
        // only along the bottom.
        painter.fill_rect(ImRect({rect.Min.x, rect.Min.y + 6}, {rect.Max.x, rect.Max.y + 6}),
                          faded(SHADOW, 140), 4.0f);
        painter.image(cover->id(), rect);
        painter.stroke_rect(rect, 4.0f, 1.0f, BORDER_DIM, StrokeSide::Outside);
        column.space(12);
    }
    column.label(text_of(GAME_TITLES, game), FontFamily::Proportional, 14.0f, TEXT_BRIGHT);
    column.space(3);
    column.label(edition_line(page), FontFamily::Proportional, 11.2f, ACCENT_GOLD);
    column.space(3);
    column.label(text_of(GAME_CREDITS, game), FontFamily::Proportional, 10.8f, TEXT_DIM);
    column.space(10);
    column.wrapped_label(text_of(GAME_DESCRIPTIONS, game), FontFamily::Proportional, 10.8f,
                         TEXT_MUTED);
}

void show_install_config_column(Area& column, OptionsPageState& page, const app::UiApp& app) {
    show_install_config(column, page, app);
}

void show_install_config(Area& column, OptionsPageState& page, const app::UiApp& app) {
    const engine::GameId game = page.selected_game;
    const float c = item_width_of(column);
    if (const auto& banner = app.banners[engine::index_of(game)]) {
        const ImRect b = column.allocate({c, BANNER_HEIGHT}, Sense::Hover, "banner").rect;
        const toolkit::Painter painter = column.painter();
        // The banner's width follows the column, so the crop is worked out anew on each pass.
        const UvSpan crop = banner_crop(b.GetSize(), banner->size());
        painter.image(banner->id(), b, crop.uv0, crop.uv1);
        const std::array<std::uint8_t, 7> alphas = banner_fade_alphas();
        for (int i = 0; i < 7; ++i) {
            // The fade covers the lowest 42 points in seven strips of 6. One strip's bottom and
            // the next one's top come from the same formula, so no gap or overlap appears between
            // them.
            const float top = b.Max.y - 42 + 42.0f * static_cast<float>(i) / 7.0f;
            const float bottom = b.Max.y - 42 + 42.0f * static_cast<float>(i + 1) / 7.0f;
            painter.fill_rect(ImRect({b.Min.x, top}, {b.Max.x, bottom}),
                              faded(PANEL_FILL, alphas[static_cast<std::size_t>(i)]));
        }
        painter.stroke_rect(b, 3.0f, 1.0f, BORDER_DIM, StrokeSide::Outside);
        // The heart and the title are drawn after the fade, which would otherwise dim them. Both
        // are centred 15 above the banner's lower edge, the title by half its text size.
        draw_pixel_heart(painter, accent_of(game), b.Min.x + 18, b.Max.y - 15);
        painter.text({b.Min.x + 32, b.Max.y - 15 - 13.5f / 2}, FontFamily::Proportional, 13.5f,
                     TEXT_BRIGHT, text_of(GAME_TITLES, game));
        column.space(10);
    }

    column.label(METHOD_LABEL, FontFamily::Proportional, 11.0f, TEXT_MUTED);
    column.space(6);
    const ImU32 accent = accent_of(game);
    // Without a full pack there is a single method: the card is shown as selected and its click is
    // ignored, and install_method keeps the value that select_game gave it.
    if (!engine::game_record(game).full_pack) {
        option_card(
            column,
            engine::fill_template("Installer la Traduction Officielle FR v{}", {page.version_text}),
            "Applique le patch complet sur votre version Steam, GOG ou locale.", c, true, accent);
    } else {
        if (option_card(column, "Pack Complet Autonome FR",
                        "Télécharge et installe le jeu intégral prêt à jouer en français.", c,
                        full_pack(page), accent)
                .clicked) {
            page.install_method = engine::InstallMethod::FullPack;
        }
        // Reads the method again after the click above, so the archive row appears in the very
        // pass that selects the full pack. A click on the second card comes too late for the row
        // already drawn, which disappears on the next pass.
        if (full_pack(page)) {
            column.space(4);
            show_archive_source_row(column, page, c);
        }
        column.space(6);
        if (option_card(column, "Patcher un Dossier Existant",
                        "Applique le patch différentiel sur votre copie locale sans toucher aux "
                        "sauvegardes.",
                        c, !full_pack(page), accent)
                .clicked) {
            page.install_method = engine::InstallMethod::PatchExisting;
        }
    }

    column.space(12);
    Area header = column.slot({c, HEADER_ROW_HEIGHT}, Flow::LeftToRight, true);
    show_location_header(header, page);
    // Takes the whole slot and not just the part used, so the row counts with exactly the constant
    // that the height calculation assumes. The rows below do the same.
    column.take(header.rect());

    column.space(4);
    show_folder_field_row(column, page, c);

    column.space(10);
    Area options = column.slot({c, OPTIONS_ROW_HEIGHT}, Flow::LeftToRight, true);
    show_option_checkboxes(options, page);
    column.take(options.rect());

    column.space(12);
    // The slot limits the line to the items' width; drawn straight into the column it would follow
    // the column's own width.
    Area separator = column.slot({c, 1}, Flow::TopDown, false);
    separator.separator();
    column.take(separator.rect());
    column.space(10);

    Area nav = column.slot({c, NAV_ROW_HEIGHT}, Flow::LeftToRight, true);
    show_options_nav_row(nav, page);
    column.take(nav.rect());
}

void show_archive_source_row(Area& column, OptionsPageState& page, float item_width) {
    toolkit::Frame box(column, ARCHIVE_BOX, item_width - 20, Flow::TopDown, false);
    Area row = box.content().row(ARCHIVE_ROW_HEIGHT);
    show_archive_source(row, page);
    box.content().take(row.rect());
}

void show_archive_source(Area& row, OptionsPageState& page) {
    // Only the file name of a chosen archive is shown, as a full path could crowd out the button
    // at the right.
    if (page.local_archive) {
        row.label(engine::fill_template("Archive locale : {}",
                                        {engine::path_text(page.local_archive->filename())}),
                  FontFamily::Proportional, 11.2f, ACCENT_GOLD);
    } else {
        row.label("Source : Téléchargement automatique (" +
                      download_host(settings::DOWNLOAD_SERVER) + ")",
                  FontFamily::Proportional, 11.2f, TEXT_MUTED);
    }
    Area tail = row.rest(Flow::RightToLeft, true);
    show_archive_button(tail, page);
    row.take(tail.used());
}

void show_archive_button(Area& row, OptionsPageState& page) {
    if (icon_button(row, "Archive .zip...", ButtonIcon::Archive, {118, 26}).clicked) {
        // The click only raises a flag in the page copy, and the pass is drawn to its end before
        // the request is dealt with.
        page.archive_requested = true;
    }
}

void show_location_header(Area& row, const OptionsPageState& page) {
    row.label(full_pack(page) ? "DOSSIER D'INSTALLATION" : "EMPLACEMENT DU JEU",
              FontFamily::Proportional, 11.0f, TEXT_MUTED);
    Area tail = row.rest(Flow::RightToLeft, true);
    show_folder_status(tail, page);
    row.take(tail.used());
}

// The texts describe an existing game folder, so a full pack, which names a destination, shows
// none. The most telling state comes first: a current translation hides the plain "valid" text.
// The error needs a folder text that is more than white space, so an untouched field does not
// start out in error.
void show_folder_status(Area& row, const OptionsPageState& page) {
    if (full_pack(page)) {
        return;
    }
    if (page.translation_current) {
        row.label("Traduction à jour", FontFamily::Proportional, 11.0f, ACCENT_GOLD);
    } else if (page.folder_valid) {
        row.label("Dossier valide", FontFamily::Proportional, 11.0f, TEXT_MUTED);
    } else if (!engine::trim_whitespace(page.game_folder).empty()) {
        row.label("Data introuvable", FontFamily::Proportional, 11.0f, ERROR_ACCENT);
    }
}

void show_folder_field_row(Area& column, OptionsPageState& page, float item_width) {
    toolkit::Frame box(column, FOLDER_BOX, item_width - 16, Flow::TopDown, false);
    Area row = box.content().row(FOLDER_ROW_HEIGHT);
    show_folder_field(row, page, item_width);
    box.content().take(row.rect());
}

void show_folder_field(Area& row, OptionsPageState& page, float item_width) {
    // The field edits the folder of the current method. The two paths are stored apart, so
    // switching methods back and forth loses neither.
    std::string& bound = full_pack(page) ? page.install_folder : page.game_folder;
    // The 140 points left free hold the browse button of 108 and the spacing: an item width of 576
    // gives a field of 436. It does not shrink below 160.
    toolkit::text_field(row, "folder", bound, "Sélectionnez le dossier du jeu...",
                        {std::max(item_width - 140, 160.0f), 28}, FontFamily::Monospace, 12.0f);
    Area tail = row.rest(Flow::RightToLeft, true);
    show_browse_button(tail, page);
    row.take(tail.used());
}

void show_browse_button(Area& row, OptionsPageState& page) {
    if (icon_button(row, "Parcourir", ButtonIcon::Folder, {108, 28}).clicked) {
        // One button serves both methods; separate flags record which of the two folders was asked
        // for.
        if (full_pack(page)) {
            page.browse_install_requested = true;
        } else {
            page.browse_game_requested = true;
        }
    }
}

void show_option_checkboxes(Area& row, OptionsPageState& page) {
    checkbox(row, page.make_backup, "Sauvegarder (.bak)", !full_pack(page));
    row.space(14);
    checkbox(row, page.make_shortcut, "Raccourci Bureau", true);
    // Forcing matters only when the translation is already current, so the box is hidden
    // otherwise.
    if (page.translation_current) {
        row.space(14);
        checkbox(row, page.force_reinstall, "Forcer la réinstallation", true);
    }
}

void show_options_nav_row(Area& row, OptionsPageState& page) {
    if (icon_button(row, "Bibliothèque", ButtonIcon::Back, {132, 40}).clicked) {
        page.back_requested = true;
    }
    // Restoring needs a backup and applies to a patched copy, so the button is absent for a full
    // pack.
    if (page.backup_present && !full_pack(page)) {
        row.space(8);
        if (icon_button(row, "Restaurer VO", ButtonIcon::None, {124, 40}).clicked) {
            page.restore_requested = true;
        }
    }
    Area tail = row.rest(Flow::RightToLeft, true);
    show_primary_action_button(tail, page);
    row.take(tail.used());
}

void show_primary_action_button(Area& row, OptionsPageState& page) {
    // A full pack can be installed without a recognised game in the folder; a patch needs a valid
    // one.
    const bool enabled = full_pack(page) || page.folder_valid;
    std::string_view text = full_pack(page) ? "INSTALLER LE JEU" : "APPLIQUER LE PATCH";
    // With a current translation the action is a check, for either method, unless a reinstall is
    // forced. The checkboxes are drawn before this row, so ticking that box changes the text in
    // the same pass.
    if (page.translation_current && !page.force_reinstall) {
        text = "VÉRIFIER L'INSTALLATION";
    }
    if (accent_button(row, text, accent_of(page.selected_game), enabled, {244, 40}).clicked) {
        // The same flag is raised whatever the button says; the method and force_reinstall in the
        // page copy tell the cases apart.
        page.install_requested = true;
    }
}

}  // namespace vm::ui
