/*
 * Checks how frames are drawn with the mesh cache on and off. Most tests draw one or more frames
 * through render() and then read both the frame's words and the renderer's own state: its cache
 * entries, tile flags, canvas, spare pixmaps and textures. That state carries over between frames,
 * so the order of the calls within a test matters, and textures are uploaded with the first frame
 * alone. The last two tests call the search for covered tiles and its row scan directly.
 */
#include "render/software_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frame_test_support.h"
#include "render/level_kernels.h"
#include "render_test_support.h"

namespace vm::render {
namespace {

using test::Frame;
using test::HALF_BLUE;
using test::OPAQUE_GREEN;
using test::OPAQUE_RED;

// OPAQUE_RED as a frame word: alpha in the top byte, then red, green and blue.
constexpr std::uint32_t RED = 0xFFFF0000;

// The scalar default keeps the cache tests the same on every machine; tests about speed paths pass
// the detected level.
SoftwareRenderer make_renderer(bool cached = true, SimdLevel level = SimdLevel::Scalar) {
    RendererSettings settings;
    settings.use_mesh_cache = cached;
    return SoftwareRenderer(settings, level);
}

const std::vector<TextureUpdate> WHITE = {test::white_upload()};

void render(SoftwareRenderer& r, Frame& frame, const std::vector<ClippedPrimitive>& primitives,
            const std::vector<TextureUpdate>& updates = {}, float pixels_per_point = 1.0f) {
    // render_frame() does not clear the frame, so without this a shape from the last frame would
    // stay visible and hide whether the new frame drew it.
    frame.clear();
    render_frame(r, frame.target(), primitives, updates, {}, pixels_per_point);
}

bool any_fresh(const SoftwareRenderer& r) {
    // An entry is fresh when the last frame had to rasterise its pixmap, so false means that
    // everything came from the cache.
    return std::any_of(r.mesh_cache.begin(), r.mesh_cache.end(),
                       [](const auto& item) { return item.second.fresh; });
}

// The indices run row by row: tile (x, y) is y * tiles_x + x. The flags are those the last frame
// left behind.
std::vector<std::size_t> tiles_with(const SoftwareRenderer& r, std::uint8_t flag) {
    std::vector<std::size_t> tiles;
    for (std::size_t i = 0; i < r.tile_flags.size(); ++i) {
        if ((r.tile_flags[i] & flag) != 0) {
            tiles.push_back(i);
        }
    }
    return tiles;
}

TEST(RenderCached, FirstFrameRasterisesEverythingAndAnIdenticalOneNothing) {
    SoftwareRenderer r = make_renderer();
    Frame frame(200, 100);
    const std::vector<ClippedPrimitive> scene = {
        test::primitive(test::rect_mesh(10, 10, 70, 30, OPAQUE_RED)),
        test::primitive(test::rect_mesh(60, 20, 150, 90, HALF_BLUE))};
    render(r, frame, scene, WHITE);
    // Tiles are 64 pixels wide and high, and a partial one counts: 200 / 64 gives 4 columns and
    // 100 / 64 gives 2 rows. Tile (0, 1) is therefore index 4.
    EXPECT_EQ(r.tiles_x, 4u);
    EXPECT_EQ(r.tiles_y, 2u);
    EXPECT_EQ(r.mesh_cache.size(), 2u);
    EXPECT_TRUE(std::all_of(r.mesh_cache.begin(), r.mesh_cache.end(),
                            [](const auto& item) { return item.second.fresh; }));
    // The first covers tiles (0, 0) and (1, 0), the second every tile of columns 0 to 2.
    EXPECT_EQ(tiles_with(r, TILE_DIRTY), (std::vector<std::size_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(tiles_with(r, TILE_COVERED), tiles_with(r, TILE_DIRTY));
    const std::vector<std::uint32_t> first = frame.words;
    EXPECT_EQ(frame.at(20, 15), RED);

    render(r, frame, scene);
    // Nothing is fresh or dirty, yet the six tiles are still covered. render() has cleared the
    // frame, so its pixels must come from the canvas kept by the renderer.
    EXPECT_FALSE(any_fresh(r));
    EXPECT_TRUE(tiles_with(r, TILE_DIRTY).empty());
    EXPECT_EQ(tiles_with(r, TILE_COVERED).size(), 6u);
    EXPECT_EQ(frame.words, first) << "every covered tile presented again from the canvas";
}

// The program's frames take their uploads' pixels; what they draw and store must not change.
// The taking entry also clears the frame itself: whatever the buffer held before (a surface's
// last frame, fresh memory) is gone wherever no mesh draws, on the first frame and later ones.
TEST(RenderFrame, TakingTheUpdatesDrawsAndStoresAsCopyingThemOnAStaleBuffer) {
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "direct");
        const TextureId user{TextureKind::User, 3};
        // The user texture is uploaded twice, and the later picture must replace the white one.
        // Texture 4 is uploaded and freed in the same frame, and 9 was not uploaded at all, so
        // freeing it must do no harm. Two textures remain.
        const std::vector<TextureUpdate> updates = {
            test::white_upload(), test::white_upload(user),
            TextureUpdate{user, std::nullopt, TextureImage{2, 1, {0xFF0000FFu, 0xFF00FF00u}}, {}},
            TextureUpdate{{TextureKind::User, 4}, std::nullopt, TextureImage{1, 1, {1u}}, {}}};
        const std::vector<TextureId> frees = {{TextureKind::User, 4}, {TextureKind::User, 9}};
        const std::vector<ClippedPrimitive> scene = {
            test::primitive(test::rect_mesh(10, 10, 70, 30, OPAQUE_RED)),
            test::primitive(test::rect_mesh(60, 20, 150, 90, HALF_BLUE))};
        SoftwareRenderer copying = make_renderer(cached);
        SoftwareRenderer taking = make_renderer(cached);
        Frame a(200, 100);
        Frame b(200, 100);
        // Only the taking side gets old words. The copying side needs a cleared buffer, here and
        // again before the second frame.
        std::fill(b.words.begin(), b.words.end(), 0x5A5A5A5Au);
        render_frame(copying, a.target(), scene, updates, frees, 1.0f);
        // The updates are copied first because the taking call empties the vector it gets, and the
        // original is const.
        std::vector<TextureUpdate> taken = updates;
        render_frame_taking_updates(taking, b.target(), scene, std::move(taken), frees, 1.0f);
        EXPECT_TRUE(taken.empty());  // NOLINT(bugprone-use-after-move): emptied by contract
        EXPECT_EQ(b.words, a.words);
        const std::vector<ClippedPrimitive> moved = {
            test::primitive(test::rect_mesh(100, 40, 190, 95, OPAQUE_RED))};
        a.clear();
        render_frame(copying, a.target(), moved, {}, {}, 1.0f);
        render_frame_taking_updates(taking, b.target(), moved, {}, {}, 1.0f);
        EXPECT_EQ(b.words, a.words) << "the first frame's shapes are gone";
        ASSERT_EQ(taking.textures.size(), 2u);
        for (const TextureId& id : {TextureId{}, user}) {
            ASSERT_NE(find_texture(taking.textures, id), nullptr);
            EXPECT_EQ(test::words(*find_texture(taking.textures, id)),
                      test::words(*find_texture(copying.textures, id)));
        }
        // The upload's words have red in the lowest byte and the stored ones have blue there, so
        // 0xFF0000FF becomes 0xFFFF0000 while green stays as it is.
        EXPECT_EQ(test::words(*find_texture(taking.textures, user)),
                  (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u}));
    }
}

// A frame with enough new pixels draws its pixmaps on several threads, the large ones in bands of
// rows; each must land in its own entry exactly as when the meshes arrive one per frame, each
// drawn alone and whole on the calling thread.
TEST(RenderCached, PixmapsDrawnSideBySideMatchPixmapsDrawnOneAtATime) {
    // A picture stretched over the frame, sampled between its texels.
    const TextureId picture{TextureKind::User, 7};
    std::vector<std::uint32_t> texels(61 * 37);
    std::mt19937 rng(5);
    for (std::uint32_t& t : texels) {
        t = test::random_premultiplied(rng);
    }
    SamplingOptions linear;
    linear.magnification = FILTER_LINEAR;
    linear.minification = FILTER_LINEAR;
    const std::vector<TextureUpdate> uploads = {
        test::white_upload(), TextureUpdate{picture, std::nullopt, {61, 37, texels}, linear}};
    ToolkitMesh stretched =
        test::rect_mesh(3.5f, 20.25f, 1100.0f, 700.0f, test::Rgba{255, 255, 255, 255}, picture);
    // The corners show the whole picture, 61 x 37 texels over about 1096 x 680 pixels, so nearly
    // every pixel falls between texels.
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::size_t v = 0; v < 4; ++v) {
        stretched.vertices[v].u = uvs[v][0];
        stretched.vertices[v].v = uvs[v][1];
    }
    std::vector<ClippedPrimitive> scene = {test::primitive(std::move(stretched))};
    // Eight overlapping, translucent meshes with fractional edges: a row missed or drawn twice
    // where two bands meet would change the words. The second rectangle makes each mesh tall, down
    // to the clip at 690.5.
    for (int i = 0; i < 8; ++i) {
        const float x = 40.0f * static_cast<float>(i);
        const test::Rgba colour{static_cast<std::uint8_t>(30 * i), 90,
                                static_cast<std::uint8_t>(200 - 20 * i), 160};
        ToolkitMesh mesh = test::rect_mesh(x + 0.25f, 10.0f + x, x + 530.5f, 400.75f, colour);
        test::add_rect(mesh, x + 100.0f, 20.0f, x + 180.0f, 700.0f, test::HALF_BLUE);
        scene.push_back(test::primitive(std::move(mesh), {x, 0.0f, 1000.0f, 690.5f}));
    }
    std::uint64_t new_pixels = 0;
    SoftwareRenderer together = make_renderer(true, detect_simd_level());
    Frame all(1180, 740);
    render(together, all, scene, uploads);
    for (const auto& [key, entry] : together.mesh_cache) {
        new_pixels += entry.width * entry.height;
    }
    // These checks keep the test meaningful: below the first limit the pixmaps would not be drawn
    // side by side, and without one pixmap of BANDED_PIXMAP_PIXELS or more none would be split
    // into bands.
    ASSERT_GE(new_pixels, PARALLEL_RASTER_PIXELS);
    ASSERT_TRUE(
        std::any_of(together.mesh_cache.begin(), together.mesh_cache.end(), [](const auto& item) {
            return item.second.width * item.second.height >= BANDED_PIXMAP_PIXELS;
        }));
    // One entry per primitive means that no two share a key, so each step of the loop below adds
    // exactly one new pixmap.
    ASSERT_EQ(together.mesh_cache.size(), scene.size());

    SoftwareRenderer alone = make_renderer(true, detect_simd_level());
    Frame one_by_one(1180, 740);
    // Frame n shows the first n primitives. The earlier ones are already cached, which leaves a
    // single mesh to rasterise.
    for (std::size_t n = 1; n <= scene.size(); ++n) {
        render(alone, one_by_one, {scene.begin(), scene.begin() + static_cast<std::ptrdiff_t>(n)},
               n == 1 ? uploads : std::vector<TextureUpdate>{});
    }
    // The frames alone could hide a wrong pixel under a later opaque one, so the pixmaps and their
    // tile lists are compared entry by entry as well.
    EXPECT_EQ(all.words, one_by_one.words);
    for (const auto& [key, entry] : together.mesh_cache) {
        ASSERT_TRUE(alone.mesh_cache.contains(key));
        EXPECT_EQ(entry.pixmap, alone.mesh_cache.at(key).pixmap) << "order " << entry.order;
        EXPECT_EQ(entry.tiles, alone.mesh_cache.at(key).tiles) << "order " << entry.order;
    }
}

TEST(RenderCached, MovedMeshDirtiesItsOldAndNewTiles) {
    SoftwareRenderer r = make_renderer();
    Frame frame(256, 64);
    render(r, frame, {test::primitive(test::rect_mesh(10, 10, 20, 20, OPAQUE_RED))}, WHITE);
    render(r, frame, {test::primitive(test::rect_mesh(140, 10, 150, 20, OPAQUE_RED))});
    // The moved mesh is a new entry and the old one is gone. Column 10 lies in tile 0, and column
    // 140 in tile 2, which spans 128 to 191.
    ASSERT_EQ(r.mesh_cache.size(), 1u);
    EXPECT_TRUE(r.mesh_cache.begin()->second.fresh);
    EXPECT_EQ(tiles_with(r, TILE_DIRTY), (std::vector<std::size_t>{0, 2}));
    // Tile 0 holds no mesh any more but still counts as covered for this one frame, so that its
    // cleared canvas is presented over the old shape.
    EXPECT_EQ(tiles_with(r, TILE_COVERED), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(frame.at(15, 15), 0u) << "the old place is cleared";
    EXPECT_EQ(frame.at(145, 15), RED);

    render(r, frame, {test::primitive(test::rect_mesh(140, 10, 150, 20, OPAQUE_RED))});
    // One frame later the emptied tile is no longer covered, and the canvas under it stays
    // transparent.
    EXPECT_EQ(tiles_with(r, TILE_COVERED), (std::vector<std::size_t>{2}));
    EXPECT_EQ(r.canvas.pixels[15 * 256 + 15], 0u);
}

// The pixmaps of evicted entries serve later fresh ones; what they held must not show through.
TEST(RenderCached, RecycledPixmapsStartTransparent) {
    SoftwareRenderer r = make_renderer();
    Frame frame(128, 64);
    render(r, frame, {test::primitive(test::rect_mesh(0, 0, 100, 60, OPAQUE_RED))}, WHITE);
    // A shift of one pixel makes a new entry, so the first one is evicted and its red pixmap goes
    // to the spares. The assertion below makes sure there is a spare to reuse.
    render(r, frame, {test::primitive(test::rect_mesh(1, 0, 101, 60, OPAQUE_RED))});
    ASSERT_FALSE(r.spare_pixmaps.empty());
    const std::vector<ClippedPrimitive> last = {
        test::primitive(test::rect_mesh(10, 10, 50, 40, HALF_BLUE))};
    render(r, frame, last);
    // A new renderer has no spare pixmaps and so gives the words to expect. Half blue is
    // translucent, so red left in a reused pixmap would show through it.
    SoftwareRenderer first = make_renderer();
    Frame expected(128, 64);
    render(first, expected, last, WHITE);
    EXPECT_EQ(frame.words, expected.words);
    EXPECT_EQ(frame.at(20, 20), 0x80000080u);
}

TEST(RenderCached, EmptyFrameClearsOnceThenPresentsNothing) {
    SoftwareRenderer r = make_renderer();
    Frame frame(128, 64);
    render(r, frame, {test::primitive(test::rect_mesh(0, 0, 128, 64, OPAQUE_RED))}, WHITE);
    render(r, frame, {});
    EXPECT_TRUE(r.mesh_cache.empty());
    // Both tiles are still covered although the cache is empty: they must be presented once more,
    // now transparent, to remove the red. The next empty frame has nothing left to present.
    EXPECT_EQ(tiles_with(r, TILE_COVERED), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(tiles_with(r, TILE_DIRTY), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(std::all_of(r.canvas.pixels.begin(), r.canvas.pixels.end(),
                            [](std::uint32_t w) { return w == 0; }));
    render(r, frame, {});
    EXPECT_TRUE(tiles_with(r, TILE_COVERED).empty());
}

TEST(RenderCached, ResizeRebuildsEveryPixmap) {
    SoftwareRenderer r = make_renderer();
    const std::vector<ClippedPrimitive> scene = {
        test::primitive(test::rect_mesh(10, 10, 600, 400, OPAQUE_RED))};
    Frame small(800, 600);
    render(r, small, scene, WHITE);
    // This second frame shows that the entry is settled, so that a fresh one after the resize can
    // only come from the new size.
    render(r, small, scene);
    EXPECT_FALSE(any_fresh(r));
    Frame large(1180, 740);
    render(r, large, scene);
    // 1180 / 64 is 18.4 and 740 / 64 is 11.6; the partial tiles count, which gives 19 x 12.
    EXPECT_EQ(r.tiles_x, 19u);
    EXPECT_EQ(r.tiles_y, 12u);
    EXPECT_EQ(r.canvas.width, 1180u);
    EXPECT_EQ(r.canvas.pixels.size(), 1180u * 740);
    EXPECT_TRUE(any_fresh(r));
    EXPECT_EQ(large.at(300, 300), RED);
}

TEST(RenderCached, PrimitivesWithOneKeyShareOneEntryAtTheLaterOrder) {
    SoftwareRenderer r = make_renderer();
    Frame frame(64, 64);
    const ClippedPrimitive square = test::primitive(test::rect_mesh(0, 0, 32, 32, HALF_BLUE));
    const ClippedPrimitive other = test::primitive(test::rect_mesh(8, 8, 40, 40, OPAQUE_RED));
    // The order of an entry is its place in this list. The square appears at 0 and 2 and keeps the
    // later one, so the orders are 1 and 2.
    const std::vector<ClippedPrimitive> scene = {square, other, square};
    // The second pass draws from the cache, where the shared entry must keep its later place.
    for (int pass = 0; pass < 2; ++pass) {
        render(r, frame, scene, pass == 0 ? WHITE : std::vector<TextureUpdate>{});
        ASSERT_EQ(r.mesh_cache.size(), 2u);
        std::vector<std::uint64_t> orders;
        for (const auto& [key, entry] : r.mesh_cache) {
            orders.push_back(entry.order);
        }
        std::sort(orders.begin(), orders.end());
        EXPECT_EQ(orders, (std::vector<std::uint64_t>{1, 2})) << pass;
        // Painted once, over the red square: half blue over red, not blue over blue over red.
        EXPECT_EQ(frame.at(16, 16), 0xFF7F0080u) << pass;
    }
}

TEST(RenderCached, PixmapIsTheClippedBox) {
    // From x 10.75 to 20.25 the pixmap is 11 pixels wide and the rasteriser's clip allows its
    // columns [0, 10): frame columns 10 to 19. The direct path draws column 20 as well.
    const std::vector<ClippedPrimitive> scene = {
        test::primitive(test::rect_mesh(0, 0, 64, 8, OPAQUE_RED), {10.75f, 0, 20.25f, 8})};
    SoftwareRenderer cached = make_renderer(true);
    Frame frame(64, 8);
    render(cached, frame, scene, WHITE);
    ASSERT_EQ(cached.mesh_cache.size(), 1u);
    const CachedMesh& entry = cached.mesh_cache.begin()->second;
    // The box is rounded outwards, 10.75 down to 10 and 20.25 up to 21, which gives 11 columns
    // from column 10 on.
    EXPECT_EQ(entry.x, 10u);
    EXPECT_EQ(entry.width, 11u);
    for (std::uint64_t x = 8; x < 23; ++x) {
        EXPECT_EQ(frame.at(x, 4), x >= 10 && x < 20 ? RED : 0u) << "cached " << x;
    }
    SoftwareRenderer direct = make_renderer(false);
    render(direct, frame, scene, WHITE);
    for (std::uint64_t x = 8; x < 23; ++x) {
        EXPECT_EQ(frame.at(x, 4), x >= 10 && x < 21 ? RED : 0u) << "direct " << x;
    }
}

TEST(RenderFrame, MeshExtentLimits) {
    struct Case {
        const char* what;
        bool cached;
        float right;
        bool drawn;
    };
    // The clip is 9000 wide, so it does not shorten the mesh. The cached path rounds the box up to
    // whole pixels, 8192.5 to 8193, while the direct path compares the extent itself. Past the
    // limit the mesh is dropped whole: even pixel (3, 2), far from its right end, stays empty.
    const Case cases[] = {
        {"cached, clipped box 8192 wide", true, 8192.0f, true},
        {"cached, clipped box 8193 wide", true, 8192.5f, false},
        {"direct, extent 8192", false, 8192.0f, true},
        {"direct, extent 8192.5", false, 8192.5f, false},
    };
    for (const Case& c : cases) {
        SoftwareRenderer r = make_renderer(c.cached);
        Frame frame(16, 4);
        render(r, frame,
               {test::primitive(test::rect_mesh(0, 0, c.right, 4, OPAQUE_RED), {0, 0, 9000, 4})},
               WHITE);
        EXPECT_EQ(frame.at(3, 2), c.drawn ? RED : 0u) << c.what;
    }
}

// Both paths agree wherever a pixmap's clip and blending cannot differ: opaque shapes on whole
// pixels. That covers shapes reaching left of and above the frame, and a clip sliding over an
// unchanged mesh.
TEST(RenderFrame, CachedMatchesDirectForOpaqueWholePixelShapes) {
    // The second and third frames use the same mesh under different clips, and the first clip
    // shows red and green while the second shows only green. A cache that looked at the mesh alone
    // would draw the old pixmap again.
    ToolkitMesh red_then_green = test::rect_mesh(0, 0, 25, 60, OPAQUE_RED);
    test::add_rect(red_then_green, 25, 0, 200, 60, OPAQUE_GREEN);
    // The mesh starts at (-20, -12) but the frame at (0, 0). The colours meet at column 5, so a
    // pixmap placed with the wrong offset shifts that edge and differs from the direct path.
    ToolkitMesh off_the_corner = test::rect_mesh(-20, -12, 5, 20, OPAQUE_RED);
    test::add_rect(off_the_corner, 5, -12, 30, 20, OPAQUE_GREEN);
    const std::vector<std::vector<ClippedPrimitive>> frames = {
        {test::primitive(off_the_corner, {-30, -30, 40, 40})},
        {test::primitive(red_then_green, {10, 0, 40, 60})},
        {test::primitive(red_then_green, {70, 0, 100, 60})},
    };
    SoftwareRenderer cached = make_renderer(true);
    SoftwareRenderer direct = make_renderer(false);
    Frame a(128, 64), b(128, 64);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The conditional makes a temporary vector in both cases, and binding it to a const
        // reference keeps it alive until the end of the loop body.
        const auto& updates = i == 0 ? WHITE : std::vector<TextureUpdate>{};
        render(cached, a, frames[i], updates);
        render(direct, b, frames[i], updates);
        EXPECT_EQ(a.words, b.words) << "frame " << i;
    }
}

TEST(RenderFrame, TextureFreedInAFrameIsStillDrawnByIt) {
    for (bool cached : {true, false}) {
        SoftwareRenderer r = make_renderer(cached);
        Frame frame(8, 8);
        const TextureId id{TextureKind::User, 3};
        const std::vector<TextureUpdate> upload = {test::white_upload(id)};
        const std::vector<TextureId> frees = {id};
        const std::vector<ClippedPrimitive> scene = {
            test::primitive(test::rect_mesh(0, 0, 8, 8, OPAQUE_RED, id))};
        // Uploads must be applied before the drawing and frees after it. Freed any earlier, the
        // texture would be missing for the mesh that uses it in this very frame.
        render_frame(r, frame.target(), scene, upload, frees, 1.0f);
        EXPECT_EQ(frame.at(4, 4), RED) << cached;
        EXPECT_TRUE(r.textures.empty()) << cached;
    }
}

TEST(RenderFrame, PixelsPerPointScalesMeshesAndClips) {
    for (bool cached : {true, false}) {
        SoftwareRenderer r = make_renderer(cached);
        Frame frame(16, 16);
        // At 2 pixels per point the mesh covers 8 x 8 pixels and the clip 6 x 16. Column 6 is thus
        // cut by the clip and row 8 lies past the mesh, which shows that both are scaled.
        render(r, frame, {test::primitive(test::rect_mesh(0, 0, 4, 4, OPAQUE_RED), {0, 0, 3, 8})},
               WHITE, 2.0f);
        EXPECT_EQ(frame.at(5, 7), RED) << cached;
        EXPECT_EQ(frame.at(6, 7), 0u) << cached;
        EXPECT_EQ(frame.at(5, 8), 0u) << cached;
    }
}

TEST(RenderFrame, BrokenFrameGetsNoPixelsButKeepsTheTextures) {
    struct Case {
        const char* what;
        std::uint64_t width, height, length;
        float pixels_per_point;
    };
    // In each case one value is wrong: 63 words for 8 x 8 = 64 pixels, a width of 0, or a scale of
    // 0. The vector itself has 64 words in all of them, so the test can look at every word
    // afterwards.
    const Case cases[] = {
        {"length below width x height", 8, 8, 63, 1.0f},
        {"zero width", 0, 8, 64, 1.0f},
        {"pixels per point 0", 8, 8, 64, 0.0f},
    };
    for (const Case& c : cases) {
        for (bool cached : {true, false}) {
            SoftwareRenderer r = make_renderer(cached);
            std::vector<std::uint32_t> words(64, 0);
            const PixelTarget frame{words.data(), c.length, c.width, c.height};
            const std::vector<ClippedPrimitive> scene = {
                test::primitive(test::rect_mesh(0, 0, 8, 8, OPAQUE_RED))};
            render_frame(r, frame, scene, WHITE, {}, c.pixels_per_point);
            EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](auto w) { return w == 0; }))
                << c.what;
            // An upload comes only once, so a frame that cannot be drawn must still store it for
            // the frames that follow.
            EXPECT_EQ(r.textures.size(), 1u) << c.what;
        }
    }
}

TEST(FindCoveredTiles, ListsTilesWithInkInRowOrder) {
    // A 100 x 70 pixmap at frame (60, 10), ink at two places only.
    std::vector<std::uint32_t> pixmap(100 * 70, 0);
    // Any nonzero word is ink, even this one with alpha 0. The frame position is the pixmap
    // position plus (60, 10), and dividing by 64 gives the tile: (159, 79) falls into (2, 1). The
    // words are not set in tile order, while the result must be.
    pixmap[0] = 1;              // frame (60, 10): tile (0, 0)
    pixmap[69 * 100 + 99] = 1;  // frame (159, 79): tile (2, 1)
    pixmap[60 * 100 + 10] = 1;  // frame (70, 70): tile (1, 1)
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (!test::has_level(level)) {
            continue;
        }
        EXPECT_EQ(
            find_covered_tiles(pixmap, 60, 10, 160, 80, 3, 2, level),
            (std::vector<TileId>{make_tile_id(0, 0), make_tile_id(1, 1), make_tile_id(2, 1)}));
        // The grid now has 2 columns and 1 row, so the two tiles in row 1 drop out although the
        // pixmap has ink there.
        EXPECT_EQ(find_covered_tiles(pixmap, 60, 10, 160, 80, 2, 1, level),
                  (std::vector<TileId>{make_tile_id(0, 0)}))
            << "tiles past the grid are not listed";
    }
}

// Ink in one word only, at every place of rows of every length up to past two vectors; the
// words around the row hold ink that must not be seen.
TEST(FindCoveredTiles, RowScanSeesInkAnywhereInTheRowAndNothingOutside) {
    // The table may name forms this machine cannot run. Looking them up is fine, but calling them
    // needs the has_level() check in the loop, as the processor would stop at an unknown
    // instruction.
    const struct {
        SimdLevel level;
        bool (*scan)(const std::uint32_t*, std::size_t);
    } forms[] = {{SimdLevel::Scalar, level_kernels(SimdLevel::Scalar).row_has_ink},
                 {SimdLevel::Sse41, level_kernels(SimdLevel::Sse41).row_has_ink},
                 {SimdLevel::Avx2, level_kernels(SimdLevel::Avx2).row_has_ink}};
    for (const auto& form : forms) {
        if (!test::has_level(form.level)) {
            continue;
        }
        // A length of 19 is two AVX2 vectors of eight words and three left over. A length of 0 has
        // only the two guard words around it and must report no ink.
        for (std::size_t count = 0; count <= 19; ++count) {
            std::vector<std::uint32_t> words(count + 2, 0);
            words.front() = words.back() = 0xFF000000u;
            EXPECT_FALSE(form.scan(words.data() + 1, count)) << count;
            for (std::size_t at = 0; at < count; ++at) {
                words[1 + at] = 0x01000000u;
                EXPECT_TRUE(form.scan(words.data() + 1, count)) << count << " " << at;
                // The word is cleared again, so that the next place is tested with no other ink in
                // the row.
                words[1 + at] = 0;
            }
        }
    }
}

}  // namespace
}  // namespace vm::render
