// Every frame of a fixed set of toolkit scenes must stay word for word what the reference renderer
// drew: the first frame of a new renderer, a frame in which every mesh moved, the frame back, the
// same frame again, and the direct path, on every processor level this machine runs. frames.sha256
// holds one SHA-256 per frame; a scene's pixels are never stored.
//
// To add a scene, add it to all_scenes() and write its digests with the reference renderer:
// tools/golden_frames.sh does that. A scene of the toolkit layer or of the wizard's pages gives
// its own CapturedScene: its primitives, its texture uploads, its size and scale. Run by hand,
// VM_GOLDEN_DUMP=<file> appends the digests this build draws to <file> instead of comparing.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "golden/imgui_scenes.h"
#include "golden/wizard_scenes.h"
#include "render/simd_level.h"
#include "render/software_renderer.h"

namespace vm::golden {

void PrintTo(const GoldenScene& scene, std::ostream* out) {
    *out << scene.name;
}

namespace {

using render::PixelTarget;
using render::SimdLevel;
using render::SoftwareRenderer;

void demo_and_filled_windows() {
    demo_window();
    filled_windows();
}

std::vector<GoldenScene> all_scenes() {
    std::vector<GoldenScene> list = {
        imgui_scene("demo", 1180, 740, 1.0f, demo_window),
        imgui_scene("demo+filled", 1180, 740, 1.0f, demo_and_filled_windows),
        // Scaled: text and shapes land between pixel centres, so nearly every textured pixel
        // goes through the bilinear sampler.
        imgui_scene("demo+filled@1.25", 1180, 740, 1.25f, demo_and_filled_windows),
    };
    for (GoldenScene& page : wizard_scenes()) {
        list.push_back(std::move(page));
    }
    return list;
}

const std::vector<GoldenScene>& scenes() {
    static const std::vector<GoldenScene> list = all_scenes();
    return list;
}

std::string sha256_hex(const std::vector<std::uint32_t>& words) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(words.data(), words.size() * sizeof(std::uint32_t), digest, &length, EVP_sha256(),
               nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

struct Drawn {
    std::string frame;
    std::string digest;
};

class Drawer {
  public:
    Drawer(const CapturedScene& scene, bool cached, SimdLevel level)
        : scene_(scene), renderer_(settings(cached), level) {}

    std::string draw(const std::vector<render::ClippedPrimitive>& primitives) {
        // The caller's frame is all zeros, as the runner clears it before every frame.
        std::vector<std::uint32_t> words(scene_.width * scene_.height, 0);
        const PixelTarget target{words.data(), words.size(), scene_.width, scene_.height};
        render::render_frame(
            renderer_, target, primitives,
            first_ ? std::span(scene_.uploads) : std::span<const render::TextureUpdate>(), {},
            scene_.pixels_per_point);
        first_ = false;
        return sha256_hex(words);
    }

  private:
    static render::RendererSettings settings(bool cached) {
        render::RendererSettings s;
        s.use_mesh_cache = cached;
        return s;
    }

    const CapturedScene& scene_;
    SoftwareRenderer renderer_;
    bool first_ = true;
};

std::vector<Drawn> draw_frames(const CapturedScene& scene, SimdLevel level) {
    Drawer cached(scene, true, level);
    std::vector<Drawn> out;
    out.push_back({"first", cached.draw(scene.primitives)});
    out.push_back({"shifted", cached.draw(scene.shifted)});
    out.push_back({"fresh", cached.draw(scene.primitives)});
    out.push_back({"warm", cached.draw(scene.primitives)});
    Drawer direct(scene, false, level);
    out.push_back({"direct", direct.draw(scene.primitives)});
    return out;
}

const char* level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::Scalar:
            return "scalar";
        case SimdLevel::Sse41:
            return "sse41";
        default:
            return "avx2";
    }
}

std::vector<SimdLevel> levels_here() {
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (static_cast<int>(l) <= static_cast<int>(render::detect_simd_level())) {
            levels.push_back(l);
        }
    }
    return levels;
}

// "scene frame level" -> digest.
std::map<std::string, std::string> stored_digests() {
    std::map<std::string, std::string> out;
    std::ifstream in(VM_TEST_DATA_DIR "/golden/frames.sha256");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string scene, frame, level, digest;
        if (fields >> scene >> frame >> level >> digest) {
            out[scene + " " + frame + " " + level] = digest;
        }
    }
    return out;
}

class GoldenFrames : public testing::TestWithParam<GoldenScene> {};

TEST_P(GoldenFrames, EveryFrameMatchesTheReferenceRenderer) {
    const CapturedScene scene = GetParam().capture();
    const char* dump = std::getenv("VM_GOLDEN_DUMP");
    const std::map<std::string, std::string> stored = stored_digests();
    std::ofstream out;
    if (dump != nullptr) {
        out.open(dump, std::ios::app);
        ASSERT_TRUE(out) << dump;
    }
    for (SimdLevel level : levels_here()) {
        for (const Drawn& d : draw_frames(scene, level)) {
            const std::string key = GetParam().name + " " + d.frame + " " + level_name(level);
            if (dump != nullptr) {
                out << key << " " << d.digest << "\n";
                continue;
            }
            const auto found = stored.find(key);
            ASSERT_NE(found, stored.end()) << "no reference digest for " << key;
            EXPECT_EQ(d.digest, found->second) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenFrames, testing::ValuesIn(scenes()),
                         [](const testing::TestParamInfo<GoldenScene>& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace vm::golden
