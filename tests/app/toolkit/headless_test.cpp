/*
 * Draws known shapes and text off screen and checks the pixels that come back. Each test hands a
 * drawing callback to a HeadlessGui and samples the frame it returns. Three tests share one
 * drawing, so their expected colours and positions must change together with it.
 */
#include "app/toolkit/headless.h"
#include "app/program_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/test_temp_dir.h"

namespace vm::toolkit {
namespace {

void red_square_on_panel() {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    draw->AddRectFilled({0, 0}, {200, 100}, IM_COL32(0x09, 0x09, 0x0D, 0xFF));
    draw->AddRectFilled({10, 10}, {20, 20}, IM_COL32(0xE8, 0x3E, 0x4E, 0xFF));
    draw->AddRectFilled({30, 10}, {40, 20}, IM_COL32(0xFF, 0xFF, 0xFF, 0x80));
}

TEST(HeadlessGui, DrawsColoursInTheWindowsWordOrder) {
    HeadlessGui gui(vm::app::program_fonts(), {200, 100});
    const HeadlessFrame& frame = gui.frame(red_square_on_panel);
    ASSERT_EQ(frame.width, 200u);
    // The word holds alpha, red, green and blue from the top byte down, whereas IM_COL32 takes
    // alpha last.
    EXPECT_EQ(frame.at(15, 15), 0xFFE83E4Eu);
    EXPECT_EQ(frame.at(5, 5), 0xFF09090Du);
    // Half-transparent white over the panel: premultiplied, blended.
    const std::uint32_t blend = frame.at(35, 15);
    EXPECT_EQ(blend >> 24, 0xFFu);
    // White at alpha 0x80 adds 128 and the panel's 9 keeps about half, 4, so red lands near 132.
    EXPECT_NEAR(static_cast<int>((blend >> 16) & 0xFF), 0x80 + 0x09 / 2, 2);
}

TEST(HeadlessGui, ScalesPointsByPixelsPerPoint) {
    HeadlessGui gui(vm::app::program_fonts(), {200, 100}, 2.0f);
    const HeadlessFrame& frame = gui.frame(red_square_on_panel);
    ASSERT_EQ(frame.width, 400u);
    // At two pixels per point the square's far edge, 20 points, falls at pixel 40: 39 is still red
    // and 41 is panel.
    EXPECT_EQ(frame.at(39, 39), 0xFFE83E4Eu);
    EXPECT_EQ(frame.at(41, 41), 0xFF09090Du);
}

TEST(HeadlessGui, TextReachesThePixels) {
    HeadlessGui gui(vm::app::program_fonts(), {200, 100});
    const HeadlessFrame& frame = gui.frame([] {
        ImGui::GetBackgroundDrawList()->AddText({4, 4}, IM_COL32_WHITE, "Bibliothèque");
    });
    int lit = 0;
    for (std::uint64_t y = 0; y < 30; ++y) {
        for (std::uint64_t x = 0; x < 120; ++x) {
            // No panel is drawn in this test, as its opaque fill would make every pixel count as
            // lit.
            lit += (frame.at(x, y) >> 24) != 0;
        }
    }
    EXPECT_GT(lit, 50);
}

TEST(HeadlessGui, WritesPngAndPpm) {
    test::TempDir dir;
    HeadlessGui gui(vm::app::program_fonts(), {200, 100});
    const HeadlessFrame& frame = gui.frame(red_square_on_panel);
    const std::string png = (dir.path() / "frame.png").string();
    const std::string ppm = (dir.path() / "frame.ppm").string();
    ASSERT_TRUE(write_png(frame, png));
    ASSERT_TRUE(write_ppm(frame, ppm));
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // The single whitespace byte after the maximum value still belongs to the header; past it,
    // pixel (15, 15) starts (15 * 200 + 15) * 3 = 9045 bytes further on.
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(w, 200);
    in.seekg(static_cast<std::streamoff>(in.tellg()) + (15 * 200 + 15) * 3);
    char rgb[3];
    in.read(rgb, 3);
    EXPECT_EQ(static_cast<unsigned char>(rgb[0]), 0xE8);
    EXPECT_EQ(static_cast<unsigned char>(rgb[2]), 0x4E);
    EXPECT_GT(std::filesystem::file_size(png), 8u);
    EXPECT_FALSE(write_png(frame, (dir.path() / "missing" / "x.png").string()));
}

}  // namespace
}  // namespace vm::toolkit
