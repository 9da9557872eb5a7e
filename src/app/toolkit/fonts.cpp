#include "app/toolkit/fonts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>

#include "app/toolkit/draw_conversion.h"

namespace vm::toolkit {

bool operator==(const FontDefinitions& a, const FontDefinitions& b) {
    auto same_span = [](auto x, auto y) { return x.data() == y.data() && x.size() == y.size(); };
    if (a.families != b.families || !same_span(a.code_points, b.code_points) ||
        a.faces.size() != b.faces.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.faces.size(); ++i) {
        if (a.faces[i].key != b.faces[i].key || !same_span(a.faces[i].bytes, b.faces[i].bytes)) {
            return false;
        }
    }
    return true;
}

std::vector<ImWchar> glyph_ranges(const FontDefinitions& definitions) {
    std::vector<ImWchar> ranges;
    for (char32_t c : definitions.code_points) {
        if (c > 0 && c <= IM_UNICODE_CODEPOINT_MAX) {
            ranges.push_back(static_cast<ImWchar>(c));
            ranges.push_back(static_cast<ImWchar>(c));
        }
    }
    ranges.push_back(0);
    return ranges;
}

namespace {

// ImGui's built-in font, decompressed once: its decompressor keeps its state in globals, so
// the atlases baked side by side cannot each call AddFontDefault.
const std::vector<std::uint8_t>& builtin_font() {
    static const std::vector<std::uint8_t> bytes = [] {
        ImFontAtlas atlas;
        atlas.AddFontDefault();
        const ImFontConfig& config = atlas.ConfigData[0];
        const auto* data = static_cast<const std::uint8_t*>(config.FontData);
        return std::vector<std::uint8_t>(data, data + config.FontDataSize);
    }();
    return bytes;
}

// The family's font at this size: its faces in order, ImGui's built-in font merged behind.
ImFont* add_font(ImFontAtlas& atlas, const FontDefinitions& d, std::size_t family, float pixels,
                 float pixels_per_point, const ImWchar* face_ranges) {
    ImFont* font = nullptr;
    for (const std::string& key : d.families[family]) {
        auto face = std::find_if(d.faces.begin(), d.faces.end(),
                                 [&](const FontFace& f) { return f.key == key; });
        if (face == d.faces.end() || face->bytes.empty()) {
            continue;
        }
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        config.MergeMode = font != nullptr;
        // Pixel fonts: whole-pixel glyph positions, no oversampling blur.
        config.OversampleH = 1;
        config.OversampleV = 1;
        config.PixelSnapH = true;
        font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face->bytes.data()),
                                          static_cast<int>(face->bytes.size()), pixels, &config,
                                          face_ranges);
    }
    // As AddFontDefault configures it.
    const std::vector<std::uint8_t>& builtin = builtin_font();
    ImFontConfig fallback;
    fallback.FontDataOwnedByAtlas = false;
    fallback.MergeMode = font != nullptr;
    fallback.OversampleH = 1;
    fallback.OversampleV = 1;
    fallback.PixelSnapH = true;
    fallback.EllipsisChar = static_cast<ImWchar>(0x0085);
    fallback.GlyphOffset.y = std::floor(pixels / 13.0f);
    ImFont* merged = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(builtin.data()),
                                                static_cast<int>(builtin.size()), pixels, &fallback,
                                                atlas.GetGlyphRangesDefault());
    font = font != nullptr ? font : merged;
    font->Scale = 1.0f / pixels_per_point;
    return font;
}

// One of the atlases baked side by side: some of the (family, size) fonts.
struct Part {
    std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
    std::vector<std::pair<std::size_t, std::size_t>> slots;  // (family, size index)
    std::vector<ImFont*> fonts;
};

void bake_part(Part& part, const FontDefinitions& d, float pixels_per_point,
               const ImWchar* face_ranges) {
    for (const auto& [family, size] : part.slots) {
        part.fonts.push_back(add_font(*part.atlas, d, family,
                                      UI_TEXT_SIZES[size] * pixels_per_point, pixels_per_point,
                                      face_ranges));
    }
    part.atlas->Build();
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    part.atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
}

}  // namespace

BakedFonts bake_fonts(FontDefinitions definitions, float pixels_per_point, std::size_t parts) {
    BakedFonts baked;
    baked.definitions = std::move(definitions);
    baked.pixels_per_point = pixels_per_point;
    const FontDefinitions& d = baked.definitions;
    baked.glyph_ranges = glyph_ranges(d);
    const ImWchar* face_ranges = d.code_points.empty() ? nullptr : baked.glyph_ranges.data();

    // ImGui bakes an atlas on one thread, and rasterising every glyph at every size is the
    // longest step of the program's start: the fonts are spread over a few atlases baked side
    // by side, whose pictures are then stacked into one texture.
    std::vector<Part> work(std::max<std::size_t>(parts, 1));
    std::size_t k = 0;
    for (std::size_t family = 0; family < baked.fonts.size(); ++family) {
        for (std::size_t size = 0; size < std::size(UI_TEXT_SIZES); ++size) {
            work[k++ % work.size()].slots.emplace_back(family, size);
        }
    }
    builtin_font();
    std::vector<std::future<void>> others;
    for (std::size_t i = 1; i < work.size(); ++i) {
        others.push_back(std::async(std::launch::async, bake_part, std::ref(work[i]), std::cref(d),
                                    pixels_per_point, face_ranges));
    }
    bake_part(work[0], d, pixels_per_point, face_ranges);
    for (std::future<void>& other : others) {
        other.get();
    }

    int width = 0;
    int height = 0;
    for (const Part& part : work) {
        width = std::max(width, part.atlas->TexWidth);
        height += part.atlas->TexHeight;
    }
    // Powers of two all round (ImGui's parts have them too), so that moving the texture
    // coordinates is exact and every glyph samples what it would in a single atlas.
    height = static_cast<int>(std::bit_ceil(static_cast<unsigned>(height)));
    baked.atlas = std::make_unique<ImFontAtlas>();
    ImFontAtlas& atlas = *baked.atlas;
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(
        IM_ALLOC(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)));
    std::memset(atlas.TexPixelsAlpha8, 0,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    atlas.TexWidth = width;
    atlas.TexHeight = height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    for (auto& family : baked.fonts) {
        family.resize(std::size(UI_TEXT_SIZES));
    }
    int top = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        Part& part = work[i];
        const ImFontAtlas& from = *part.atlas;
        for (int y = 0; y < from.TexHeight; ++y) {
            std::memcpy(atlas.TexPixelsAlpha8 + static_cast<std::size_t>(top + y) * width,
                        from.TexPixelsAlpha8 + static_cast<std::size_t>(y) * from.TexWidth,
                        static_cast<std::size_t>(from.TexWidth));
        }
        // Texture coordinates from the part's picture to the stacked one.
        const float su = static_cast<float>(from.TexWidth) / static_cast<float>(width);
        const float sv = static_cast<float>(from.TexHeight) / static_cast<float>(height);
        const float dv = static_cast<float>(top) / static_cast<float>(height);
        auto map = [&](float& u, float& v) {
            u *= su;
            v = v * sv + dv;
        };
        for (std::size_t f = 0; f < part.fonts.size(); ++f) {
            ImFont* font = part.fonts[f];
            for (ImFontGlyph& g : font->Glyphs) {
                map(g.U0, g.V0);
                map(g.U1, g.V1);
            }
            font->ContainerAtlas = &atlas;
            atlas.Fonts.push_back(font);
            baked.fonts[part.slots[f].first][part.slots[f].second] = font;
        }
        if (i == 0) {
            atlas.TexUvWhitePixel = from.TexUvWhitePixel;
            map(atlas.TexUvWhitePixel.x, atlas.TexUvWhitePixel.y);
            for (int n = 0; n <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++n) {
                ImVec4 uv = from.TexUvLines[n];
                map(uv.x, uv.y);
                map(uv.z, uv.w);
                atlas.TexUvLines[n] = uv;
            }
        }
        // The fonts belong to the stacked atlas now; their configuration stays with the part.
        part.atlas->Fonts.clear();
        part.atlas->ClearTexData();
        top += from.TexHeight;
        baked.sources.push_back(std::move(part.atlas));
    }
    atlas.TexReady = true;
    baked.upload = font_atlas_upload(atlas);
    // The renderer keeps its own copy; the atlas needs only its glyph tables from now on.
    atlas.ClearTexData();
    return baked;
}

}  // namespace vm::toolkit
