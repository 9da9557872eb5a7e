// The pages' figures as functions: the tables of their Parts' numbers, corner cases included.
#include <gtest/gtest.h>

#include <string>

#include "ui/views/error_screen.h"
#include "ui/views/library_screen.h"
#include "ui/views/options_screen.h"
#include "ui/views/progress_screen.h"
#include "ui/views/success_screen.h"
#include "ui_harness.h"

namespace vm::ui {
namespace {

TEST(LibraryFigures, PadAndTop) {
    struct Case {
        float available;
        float expected;
    };
    for (const Case c : {Case{800, 0}, Case{876, 0}, Case{1076, 100}, Case{1124, 124}}) {
        EXPECT_FLOAT_EQ(library_pad(c.available), c.expected) << c.available;
    }
    for (const Case c : {Case{300, 8}, Case{430, 8}, Case{450, 18}, Case{506, 46}, Case{900, 46}}) {
        EXPECT_FLOAT_EQ(library_top(c.available), c.expected) << c.available;
    }
}

TEST(OptionsFigures, RightWidthPadAndTopSpace) {
    struct Case {
        float width;
        float right_width;
        float row_pad;
    };
    for (const Case c :
         {Case{1124, 810, 31}, Case{800, 620, 0}, Case{900, 648, 0}, Case{1300, 810, 119}}) {
        const OptionsLayout layout = options_layout(c.width, 585, 8);
        EXPECT_FLOAT_EQ(layout.right_width, c.right_width) << c.width;
        EXPECT_FLOAT_EQ(layout.row_pad, c.row_pad) << c.width;
    }
    struct TopCase {
        float height;
        float top;
    };
    for (const TopCase c : {TopCase{400, 2}, TopCase{500, 2}, TopCase{520, 12}, TopCase{585, 20}}) {
        EXPECT_FLOAT_EQ(options_layout(1124, c.height, 8).top_space, c.top) << c.height;
    }
}

// The formula leaves out the right frame's margins and the spacing after the left frame: at the
// window's width the row would end 41 points past the page's edge (13 past the window's).
TEST(OptionsFigures, RightWidthLoweredByTheOvershootOnly) {
    struct Case {
        float width;
        float spacing;
        float drawn;
    };
    for (const Case c :
         {Case{1124, 8, 769}, Case{1124, 0, 777}, Case{1300, 8, 810}, Case{900, 8, 576}}) {
        const OptionsLayout layout = options_layout(c.width, 585, c.spacing);
        EXPECT_FLOAT_EQ(layout.drawn_right_width, c.drawn) << c.width << " " << c.spacing;
        const float row_end =
            layout.row_pad + 252 + c.spacing + 20 + 22 + layout.drawn_right_width + 22;
        EXPECT_LE(row_end, c.width);
    }
}

TEST(OptionsFigures, BannerFadeAndCrop) {
    const std::array<std::uint8_t, 7> expected = {5, 20, 45, 80, 125, 180, 245};
    EXPECT_EQ(banner_fade_alphas(), expected);

    // 372 × 120 in a C × 88 rectangle: the rectangle is wider, so a centred strip of rows.
    const UvSpan crop = banner_crop({766, 88}, {372, 120});
    EXPECT_FLOAT_EQ(crop.uv0.x, 0);
    EXPECT_FLOAT_EQ(crop.uv1.x, 1);
    const float f = (372.0f / 120.0f) / (766.0f / 88.0f);
    EXPECT_FLOAT_EQ(crop.uv0.y, (1 - f) / 2);
    EXPECT_FLOAT_EQ(crop.uv1.y, (1 - f) / 2 + f);
    // A narrow rectangle crops columns instead.
    const UvSpan narrow = banner_crop({100, 88}, {372, 120});
    EXPECT_FLOAT_EQ(narrow.uv0.y, 0);
    EXPECT_FLOAT_EQ(narrow.uv1.y, 1);
    EXPECT_GT(narrow.uv0.x, 0);
    EXPECT_FLOAT_EQ(narrow.uv0.x + narrow.uv1.x, 1);
}

TEST(OptionsFigures, DownloadHost) {
    struct Case {
        const char* server;
        const char* host;
    };
    for (const Case c :
         {Case{"https://vellmoor-fr.example.org", "vellmoor-fr.example.org"},
          Case{"http://127.0.0.1:8123", "127.0.0.1"},
          Case{"https://user@host.example:443/path", "host.example"},
          Case{"http://[::1]:80", "[::1]"}, Case{"plain.example", "plain.example"}}) {
        EXPECT_EQ(download_host(c.server), c.host) << c.server;
    }
}

TEST(ProgressFigures, FillWidthAndPercentage) {
    struct Case {
        float p;
        float fill;
        const char* text;
    };
    for (const Case c :
         {Case{-0.3f, 0, "0 %"}, Case{0, 0, "0 %"}, Case{0.005f, 0, "0 %"}, Case{0.006f, 4, "1 %"},
          Case{0.125f, 61.75f, "12 %"}, Case{0.135f, 66.69f, "14 %"}, Case{0.4f, 197.6f, "40 %"},
          Case{1.0f, 494, "100 %"}, Case{1.7f, 494, "100 %"}}) {
        EXPECT_NEAR(progress_fill_width(c.p, 500), c.fill, 0.01f) << c.p;
        EXPECT_EQ(progress_percent_text(c.p), c.text) << c.p;
    }
}

TEST(SuccessFigures, FolderLineCut) {
    const std::string s54(54, 'a');
    EXPECT_EQ(shortened_folder_line(s54), s54);
    const std::string s55 = "/" + std::string(54, 'b');
    EXPECT_EQ(shortened_folder_line(s55), "..." + s55.substr(4));
    EXPECT_EQ(shortened_folder_line(s55).size(), 54u);
    // "é" is two bytes: the 51st byte from the end is its second one, so the tail starts at the
    // next letter and is 50 bytes long.
    const std::string accented = std::string(10, 'c') + "é" + std::string(50, 'd');
    ASSERT_EQ(accented.size(), 62u);
    EXPECT_EQ(shortened_folder_line(accented), "..." + std::string(50, 'd'));
    // The first byte of a code point at the cut keeps the whole tail.
    const std::string lead = std::string(10, 'c') + "é" + std::string(49, 'd');
    EXPECT_EQ(shortened_folder_line(lead), "...é" + std::string(49, 'd'));

    EXPECT_EQ(folder_line_text(std::nullopt), "Dossier inconnu");
    EXPECT_EQ(folder_line_text(std::filesystem::path("/jeux/\xff/x")), "/jeux/\xEF\xBF\xBD/x");
}

TEST(SuccessFigures, ActionRowsAreCentredOnTheirButtons) {
    EXPECT_FLOAT_EQ(success_actions_pad(658, 2), (658 - 308) / 2.0f);
    EXPECT_FLOAT_EQ(success_actions_pad(658, 3), (658 - 468) / 2.0f);
    EXPECT_FLOAT_EQ(success_actions_pad(300, 3), 0);
    EXPECT_FLOAT_EQ(error_actions_pad(588), 69);
    EXPECT_FLOAT_EQ(error_actions_pad(400), 0);
}

// Text measures need the program's fonts, so these run inside a pass.
TEST(ErrorFigures, ScrollAreaHeight) {
    testing::UiHarness ui({}, false);
    ErrorScrollSize one_line{};
    ErrorScrollSize three_lines{};
    ErrorScrollSize many_lines{};
    ErrorScrollSize empty{};
    std::string long_text;
    for (int i = 0; i < 40; ++i) {
        long_text += "Ligne " + std::to_string(i) + " du rapport d'erreur.\n";
    }
    ui.gui.frame([&] {
        one_line = error_scroll_size("Échec du téléchargement : Couldn't connect to server", 14);
        three_lines = error_scroll_size("Échec\nde la\nsauvegarde", 14);
        many_lines = error_scroll_size(long_text, 14);
        empty = error_scroll_size("", 14);
    });
    // The view rounds the line boxes up to whole points.
    EXPECT_FLOAT_EQ(one_line.view_height, 13);
    EXPECT_FLOAT_EQ(one_line.content_height, 12.5f);
    EXPECT_FLOAT_EQ(one_line.wrap_width, 540);
    EXPECT_FLOAT_EQ(three_lines.view_height, 38);
    EXPECT_FLOAT_EQ(three_lines.content_height, 37.5f);
    EXPECT_FLOAT_EQ(many_lines.view_height, 120);
    EXPECT_FLOAT_EQ(many_lines.content_height, 40 * 12.5f);
    EXPECT_FLOAT_EQ(many_lines.wrap_width, 526);
    EXPECT_FLOAT_EQ(empty.view_height, 0);
}

}  // namespace
}  // namespace vm::ui
