// The three processor levels must write identical frames, on the direct and on the cached path,
// for whatever meshes, textures, clips and scales the toolkit hands over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frame_test_support.h"
#include "render/pixel.h"
#include "render/software_renderer.h"
#include "render_test_support.h"

namespace vm::render {
namespace {

// Width and height are in pixels, while the vertices and clips of the primitives are in points;
// pixels_per_point relates the two.
struct Scene {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float pixels_per_point = 1.0f;
    std::vector<ClippedPrimitive> primitives;
};

// Makes random textures and scenes from one generator. The seed and the order of the calls decide
// the outcome, so one more draw anywhere changes the scenes that follow it.
class SceneMaker {
  public:
    explicit SceneMaker(std::uint32_t seed) : rng_(seed) {}

    std::vector<TextureUpdate> textures() {
        std::vector<TextureUpdate> updates;
        // These are the two textures that primitive() picks from, so its meshes have something to
        // sample.
        for (TextureId id : {TextureId{TextureKind::Managed, 0}, TextureId{TextureKind::User, 1}}) {
            const std::uint64_t w = 1 + rng_() % 40;
            const std::uint64_t h = 1 + rng_() % 40;
            TextureUpdate u{id, std::nullopt, {w, h, {}}, {}};
            u.options.magnification = static_cast<std::uint8_t>(rng_() % 2);
            for (std::uint64_t i = 0; i < w * h; ++i) {
                // Premultiplied texels keep a blend within a byte: a colour of at most alpha plus
                // at most 255 - alpha from the target is no more than 255.
                u.image.pixels.push_back(test::random_premultiplied(rng_));
            }
            updates.push_back(std::move(u));
        }
        return updates;
    }

    Scene scene() {
        Scene s;
        // Now and then a frame wide enough for pixmaps beyond LARGE_MESH_EXTENT.
        if (rng_() % 40 == 0) {
            s.width = 4100;
            s.height = 3;
        } else {
            s.width = 20 + rng_() % 140;
            s.height = 20 + rng_() % 100;
        }
        const float scales[] = {1.0f, 1.0f, 1.5f, 2.0f};
        s.pixels_per_point = scales[rng_() % 4];
        const int count = 1 + static_cast<int>(rng_() % 6);
        // The size and the scale must be set by now, because primitive() works out the extent in
        // points from them.
        for (int i = 0; i < count; ++i) {
            s.primitives.push_back(primitive(s));
        }
        return s;
    }

    // Replaces, moves or keeps primitives, as consecutive toolkit frames do.
    void change(Scene& s) {
        for (ClippedPrimitive& p : s.primitives) {
            // One primitive in four is replaced, one in four is moved and the rest stay as they
            // are, so a cached renderer meets both new and known meshes in one frame.
            const std::uint32_t pick = rng_() % 4;
            if (pick == 0) {
                p = primitive(s);
            } else if (pick == 1) {
                if (auto* mesh = std::get_if<ToolkitMesh>(&p.content)) {
                    for (ToolkitVertex& v : mesh->vertices) {
                        // The move is one point, not one pixel: at 1.5 pixels per point the mesh
                        // shifts by 1.5 pixels and its edges change their place within a pixel.
                        // The clip does not move along.
                        v.x += 1.0f;
                    }
                }
            }
        }
    }

  private:
    float coordinate(float extent) {
        // For an extent of 100, case 0 runs from -25 to just under 125, so shapes reach past the
        // frame on both sides. Cases 1 and 2 give whole and half points, which at scale 1 fall
        // exactly on pixel edges and centres, where the tie rules decide. The other five cases in
        // eight give fine fractions inside the extent.
        switch (rng_() % 8) {
            case 0:
                return -extent * 0.25f + static_cast<float>(rng_() % 1000) / 1000 * extent * 1.5f;
            case 1:
                return static_cast<float>(rng_() % static_cast<std::uint32_t>(extent + 1));
            case 2:
                return static_cast<float>(rng_() % static_cast<std::uint32_t>(2 * extent + 2)) / 2;
            default:
                return static_cast<float>(rng_() % 100000) / 100000 * extent;
        }
    }

    float unit() {
        // The exact ends 0 and 1 get a chance of one in six each, because a random fraction would
        // seldom hit them.
        const std::uint32_t pick = rng_() % 6;
        return pick == 0 ? 0.0f : pick == 1 ? 1.0f : static_cast<float>(rng_() % 1000) / 999;
    }

    test::Rgba colour() {
        const std::uint32_t w = test::random_premultiplied(rng_);
        return test::Rgba{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                          static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    }

    // Loose triangles, flat quads (the rectangle fills) and textured quads whose texels land
    // one to one on pixels, with shared or per-vertex colours and texture coordinates.
    ClippedPrimitive primitive(const Scene& s) {
        const float fw = static_cast<float>(s.width) / s.pixels_per_point;
        const float fh = static_cast<float>(s.height) / s.pixels_per_point;
        ToolkitMesh mesh;
        mesh.texture = rng_() % 3 == 0 ? TextureId{TextureKind::User, 1} : TextureId{};
        const int shapes = 1 + static_cast<int>(rng_() % 5);
        for (int k = 0; k < shapes; ++k) {
            // The shape's vertices start here. Its indices are offset by this value, and vary()
            // and one_to_one() use it to leave earlier shapes alone.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            const test::Rgba flat = colour();
            // Kind 0 is a loose triangle. The others are quads: kind 1 keeps the texture
            // coordinates of add_rect(), kinds 2 and 3 get random ones, and half of kind 3 is then
            // laid out by one_to_one().
            const std::uint32_t kind = rng_() % 4;
            if (kind == 0) {
                for (int v = 0; v < 3; ++v) {
                    mesh.vertices.push_back(
                        test::vertex_at(coordinate(fw), coordinate(fh), flat, unit(), unit()));
                    mesh.indices.push_back(base + v);
                }
            } else {
                float x0 = coordinate(fw), x1 = coordinate(fw);
                float y0 = coordinate(fh), y1 = coordinate(fh);
                test::add_rect(mesh, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                               std::max(y0, y1), flat);
                const float u0 = unit(), v0 = unit(), u1 = unit(), v1 = unit();
                // The corners go round the quad from (u0, v0), in the same order as in
                // one_to_one().
                const float us[] = {u0, u1, u1, u0}, vs[] = {v0, v0, v1, v1};
                for (int v = 0; v < 4 && kind >= 2; ++v) {
                    mesh.vertices[base + v].u = us[v];
                    mesh.vertices[base + v].v = vs[v];
                }
                if (kind == 3 && rng_() % 2 == 0) {
                    one_to_one(mesh, base);
                }
            }
            // This comes last and may give the shape one shared texture coordinate, so about half
            // of the quads from one_to_one() lose their texel mapping again.
            vary(mesh, base);
        }
        if (rng_() % 50 == 0) {
            // Past LARGE_MESH_EXTENT: the direct path draws it with 2 fractional bits.
            mesh.vertices.push_back(test::vertex_at(5000, 3, colour()));
            // Vertices 0 and 1 exist, since the mesh holds at least one shape of three or four
            // vertices.
            mesh.indices.insert(mesh.indices.end(),
                                {0, 1, static_cast<std::uint32_t>(mesh.vertices.size() - 1)});
        }
        ClipBounds clip{0, 0, fw, fh};
        if (rng_() % 2 == 0) {
            // The two ends are drawn apart, so the clip may be reversed: with fw 100, draws of 90
            // and 10 give 65 to 35. Such clips are part of the test.
            clip = {coordinate(fw) - fw / 4, coordinate(fh) - fh / 4, coordinate(fw) + fw / 4,
                    coordinate(fh) + fh / 4};
        }
        return ClippedPrimitive{clip, std::move(mesh)};
    }

    // Per-vertex colours, as in gradients and in the toolkit's anti-aliased fringes (outer
    // vertices of alpha 0); or one texture coordinate for all, as for its flat shapes.
    void vary(ToolkitMesh& mesh, std::uint32_t base) {
        // With 0 the shape keeps its flat colour, with 1 each vertex gets its own, and with 2
        // about half of the vertices are left at the empty Rgba.
        const std::uint32_t colours = rng_() % 3;
        if (colours != 0) {
            for (std::size_t v = base; v < mesh.vertices.size(); ++v) {
                const test::Rgba c = colours == 1 || rng_() % 2 == 0 ? colour() : test::Rgba{};
                mesh.vertices[v].r = c.r;
                mesh.vertices[v].g = c.g;
                mesh.vertices[v].b = c.b;
                mesh.vertices[v].a = c.a;
            }
        }
        if (rng_() % 2 == 0) {
            const float u = unit(), v = unit();
            for (std::size_t k = base; k < mesh.vertices.size(); ++k) {
                mesh.vertices[k].u = u;
                mesh.vertices[k].v = v;
            }
        }
    }

    // A quad on whole pixels showing texels [a, a + w) x [b, b + h) of a 40 x 40 texture.
    void one_to_one(ToolkitMesh& mesh, std::uint32_t base) {
        const float x = static_cast<float>(rng_() % 30), y = static_cast<float>(rng_() % 30);
        const float w = static_cast<float>(1 + rng_() % 20),
                    h = static_cast<float>(1 + rng_() % 20);
        // The largest end is 18 + 20 = 38 texels, so the coordinates stay below 1 and the quad
        // does not reach the texture's far edge.
        const float a = static_cast<float>(rng_() % 19), b = static_cast<float>(rng_() % 19);
        const float xs[] = {x, x + w, x + w, x}, ys[] = {y, y, y + h, y + h};
        const float us[] = {a, a + w, a + w, a}, vs[] = {b, b, b + h, b + h};
        for (int v = 0; v < 4; ++v) {
            mesh.vertices[base + v].x = xs[v];
            mesh.vertices[base + v].y = ys[v];
            mesh.vertices[base + v].u = us[v] / 40;
            mesh.vertices[base + v].v = vs[v] / 40;
        }
    }

    std::mt19937 rng_;
};

std::vector<SimdLevel> levels_here() {
    // Scalar comes first and serves as the reference in expect_levels_agree(). The last entry is
    // the highest level this machine has; levels it lacks are skipped, so fewer forms are compared
    // there.
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (test::has_level(l)) {
            levels.push_back(l);
        }
    }
    return levels;
}

void expect_levels_agree(bool cached, std::uint32_t seed, int scenes) {
    SceneMaker maker(seed);
    const std::vector<SimdLevel> levels = levels_here();
    for (int n = 0; n < scenes; ++n) {
        // One renderer per level lives through the three frames of a scene, so stored textures and
        // cached pixmaps carry over from frame to frame.
        std::vector<SoftwareRenderer> renderers;
        RendererSettings settings;
        settings.use_mesh_cache = cached;
        for (SimdLevel l : levels) {
            renderers.emplace_back(settings, l);
        }
        const std::vector<TextureUpdate> updates = maker.textures();
        Scene scene = maker.scene();
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<std::vector<std::uint32_t>> outputs;
            for (SoftwareRenderer& r : renderers) {
                // The buffer starts at 0 for each level, as render_frame() leaves alone what no
                // mesh draws and old words would count as differences.
                std::vector<std::uint32_t> words(scene.width * scene.height, 0);
                const PixelTarget target{words.data(), words.size(), scene.width, scene.height};
                render_frame(r, target, scene.primitives,
                             frame == 0 ? std::span<const TextureUpdate>(updates)
                                        : std::span<const TextureUpdate>(),
                             {}, scene.pixels_per_point);
                outputs.push_back(std::move(words));
            }
            for (std::size_t l = 1; l < outputs.size(); ++l) {
                const auto diff =
                    std::mismatch(outputs[l].begin(), outputs[l].end(), outputs[0].begin());
                // A failed assertion returns from this function, so only the first difference is
                // reported and the remaining scenes are not run.
                ASSERT_TRUE(diff.first == outputs[l].end())
                    << "level " << static_cast<int>(levels[l]) << " scene " << n << " frame "
                    << frame << " word " << (diff.first - outputs[l].begin());
            }
            // The scene changes only after every level has drawn it, so that all of them get the
            // same sequence of frames.
            maker.change(scene);
        }
    }
}

TEST(RenderLevels, DirectPathWritesTheSameFrames) {
    expect_levels_agree(false, 1, 300);
}

TEST(RenderLevels, CachedPathWritesTheSameFrames) {
    expect_levels_agree(true, 2, 300);
}

// After every cached frame the frame must hold the composite, in paint order, of all cached
// pixmaps over transparent black, however the frame got there: which tiles were dirty, which
// layers were copied rather than blended, which tiles were presented.
TEST(RenderLevels, CachedFrameIsTheCompositeOfItsPixmapsInPaintOrder) {
    SceneMaker maker(3);
    for (int n = 0; n < 150; ++n) {
        SoftwareRenderer r(RendererSettings{}, levels_here().back());
        const std::vector<TextureUpdate> updates = maker.textures();
        Scene scene = maker.scene();
        for (int frame = 0; frame < 4; ++frame) {
            std::vector<std::uint32_t> words(scene.width * scene.height, 0);
            const PixelTarget target{words.data(), words.size(), scene.width, scene.height};
            render_frame(r, target, scene.primitives,
                         frame == 0 ? std::span<const TextureUpdate>(updates)
                                    : std::span<const TextureUpdate>(),
                         {}, scene.pixels_per_point);
            std::vector<const CachedMesh*> entries;
            for (const auto& [key, entry] : r.mesh_cache) {
                entries.push_back(&entry);
            }
            // The order in which the map lists its entries says nothing about painting; the order
            // field does. The pointers hold because nothing touches the cache until the next
            // frame.
            std::sort(entries.begin(), entries.end(),
                      [](const CachedMesh* a, const CachedMesh* b) { return a->order < b->order; });
            std::vector<std::uint32_t> expected(words.size(), 0);
            for (const CachedMesh* e : entries) {
                // A pixmap may reach past the right or bottom edge of the frame, so both loops
                // stop there.
                for (std::uint64_t y = 0; y < e->height && e->y + y < scene.height; ++y) {
                    for (std::uint64_t x = 0; x < e->width && e->x + x < scene.width; ++x) {
                        std::uint32_t& under = expected[(e->y + y) * scene.width + e->x + x];
                        under = blend_pixel_over(e->pixmap[y * e->width + x], under);
                    }
                }
            }
            const auto diff = std::mismatch(words.begin(), words.end(), expected.begin());
            ASSERT_TRUE(diff.first == words.end())
                << "scene " << n << " frame " << frame << " word " << (diff.first - words.begin());
            maker.change(scene);
        }
    }
}

}  // namespace
}  // namespace vm::render
