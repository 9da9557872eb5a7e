/*
 * Writes baked fonts as one run of bytes and rebuilds them from it. font_blob and read_font_blob
 * are mirror images: a mark, a print of the definitions, the atlas fields, one record per font,
 * the upload options, padding and the texels, with no field names in between. A field added,
 * removed or moved in one must therefore change in the other too. Reading checks the mark and the
 * print before it builds anything, and gives up at the first part that does not fit.
 */
#include "app/toolkit/font_blob.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace vm::toolkit {

namespace {

// Bytes that start with another mark are refused, so changing this text turns away the blobs
// written before.
constexpr std::string_view MAGIC = "vm-fonts-3";

// FNV-1a, 64 bits, over what a bake depends on: each face's key and bytes, each family's keys in
// order, and the code points. Every field goes in with its length, so that bytes moved from one
// field to the next change the print.
class Fingerprint {
  public:
    void add(std::span<const std::uint8_t> bytes) {
        // Without the length, the keys "ab", "c" and "a", "bc" would feed the same bytes and give
        // the same print.
        add_length(bytes.size());
        for (std::uint8_t b : bytes) {
            mix(b);
        }
    }
    void add(std::string_view text) {
        add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    void add_length(std::size_t n) {
        for (int i = 0; i < 8; ++i) {
            // Low byte first and 8 bytes wide, whatever the size of std::size_t.
            mix(static_cast<std::uint8_t>(n >> (8 * i)));
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    void mix(std::uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001B3u;
    }
    std::uint64_t hash_ = 0xCBF29CE484222325u;
};

std::uint64_t fingerprint(const FontDefinitions& definitions) {
    Fingerprint f;
    // The number of faces, and below the number of keys per family, mark where one list ends and
    // the next begins.
    f.add_length(definitions.faces.size());
    for (const FontFace& face : definitions.faces) {
        f.add(face.key);
        f.add(face.bytes);
    }
    for (const std::vector<std::string>& family : definitions.families) {
        f.add_length(family.size());
        for (const std::string& key : family) {
            f.add(key);
        }
    }
    f.add({reinterpret_cast<const std::uint8_t*>(definitions.code_points.data()),
           definitions.code_points.size_bytes()});
    return f.value();
}

class Writer {
  public:
    // Copies the value as it lies in memory, which is why T must be trivially copyable. An array
    // keeps its type here, so TexUvLines goes out whole.
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    template <class T>
    void put_vector(const ImVector<T>& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        // The element count goes first, in 4 bytes; get_vector relies on it to know how much
        // follows.
        put(static_cast<std::uint32_t>(v.Size));
        const auto* p = reinterpret_cast<const std::uint8_t*>(v.Data);
        bytes.insert(bytes.end(), p, p + sizeof(T) * static_cast<std::size_t>(v.Size));
    }

    std::vector<std::uint8_t> bytes;
};

// Reads in the order Writer wrote. at_ never passes the end of the bytes, so the subtractions
// below cannot wrap around. A value that does not fit is reported and leaves at_ where it was.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <class T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes_.size() - at_ < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    template <class T>
    bool get_vector(ImVector<T>& v) {
        std::uint32_t n = 0;
        // Dividing the bytes left by the element size, instead of multiplying n by it, keeps a
        // huge count from overflowing. With 100 bytes left and 40-byte elements, n may be at most
        // 2.
        if (!get(n) || (bytes_.size() - at_) / sizeof(T) < n) {
            return false;
        }
        v.resize(static_cast<int>(n));
        std::memcpy(v.Data, bytes_.data() + at_, sizeof(T) * n);
        at_ += sizeof(T) * n;
        return true;
    }
    // Gives a view into the bytes, not a copy. Too few bytes give an empty span, so callers
    // compare the size with what they asked for.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (bytes_.size() - at_ < n) {
            return {};
        }
        at_ += n;
        return bytes_.subspan(at_ - n, n);
    }
    bool at_end() const { return at_ == bytes_.size(); }
    std::size_t at() const { return at_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The font's place in BakedFonts::fonts, or none.
std::optional<std::pair<std::uint8_t, std::uint32_t>> slot_of(const BakedFonts& baked,
                                                              const ImFont* font) {
    for (std::size_t family = 0; family < baked.fonts.size(); ++family) {
        for (std::size_t size = 0; size < baked.fonts[family].size(); ++size) {
            if (baked.fonts[family][size] == font) {
                return std::pair{static_cast<std::uint8_t>(family),
                                 static_cast<std::uint32_t>(size)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> font_blob(const BakedFonts& baked) {
    Writer w;
    w.bytes.assign(MAGIC.begin(), MAGIC.end());
    const ImFontAtlas& atlas = *baked.atlas;
    w.put(fingerprint(baked.definitions));
    w.put(baked.pixels_per_point);
    w.put(atlas.TexWidth);
    w.put(atlas.TexHeight);
    w.put(atlas.TexUvScale);
    w.put(atlas.TexUvWhitePixel);
    w.put(atlas.TexUvLines);
    w.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        // A font outside the slots is still written, with family 0xFF, so that the atlas gets its
        // whole font list back.
        const auto slot = slot_of(baked, font).value_or(std::pair{std::uint8_t{0xFF}, 0u});
        w.put(slot.first);
        w.put(slot.second);
        w.put(font->FontSize);
        w.put(font->Scale);
        w.put(font->Ascent);
        w.put(font->Descent);
        w.put(font->FallbackAdvanceX);
        w.put(font->FallbackChar);
        w.put(font->EllipsisChar);
        w.put(font->DotChar);
        w.put(font->DirtyLookupTables);
        w.put(font->MetricsTotalSurface);
        w.put(font->ConfigDataCount);
        w.put(font->Used4kPagesMap);
        // A pointer would mean nothing in another process, so the fallback glyph is stored as its
        // index in Glyphs, or -1 for none.
        const std::int32_t fallback =
            font->FallbackGlyph != nullptr
                ? static_cast<std::int32_t>(font->FallbackGlyph - font->Glyphs.Data)
                : -1;
        w.put(fallback);
        w.put_vector(font->IndexAdvanceX);
        w.put_vector(font->IndexLookup);
        w.put_vector(font->Glyphs);
    }
    w.put(baked.upload.options);
    // The texels as the words the texture store reads, from a multiple of 4 bytes into the blob:
    // a blob that lives as long as the program lends them to the store (see read_font_blob).
    while (w.bytes.size() % sizeof(std::uint32_t) != 0) {
        w.bytes.push_back(0);
    }
    const render::TextureImage& image = baked.upload.image;
    // Fonts that came from read_font_blob may have borrowed texels and no pixels of their own, so
    // both forms are accepted.
    const std::span<const std::uint32_t> texels =
        image.borrowed ? image.borrowed->words : std::span<const std::uint32_t>(image.pixels);
    for (std::uint32_t word : texels) {
        for (std::size_t k = 0; k < sizeof word; ++k) {
            // Shifting fixes the order in the blob as low byte first, independent of the machine
            // that writes it.
            w.bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
        }
    }
    // bytes is a member, so a plain return would copy the megabytes; the move hands them over.
    return std::move(w.bytes);
}

std::optional<BakedFonts> read_font_blob(std::span<const std::uint8_t> bytes,
                                         FontDefinitions definitions) {
    Reader r(bytes);
    const std::span<const std::uint8_t> magic = r.take(MAGIC.size());
    // take gives an empty span for input shorter than the mark, so std::equal does not read past
    // the end.
    if (magic.empty() || !std::equal(magic.begin(), magic.end(), MAGIC.begin())) {
        return std::nullopt;
    }
    std::uint64_t baked_from = 0;
    // A blob baked from other definitions stops here, before any font is made.
    if (!r.get(baked_from) || baked_from != fingerprint(definitions)) {
        return std::nullopt;
    }
    BakedFonts baked;
    baked.atlas = std::make_unique<ImFontAtlas>();
    ImFontAtlas& atlas = *baked.atlas;
    std::uint32_t count = 0;
    // The sizes must be above zero before they are turned into std::size_t below, where a negative
    // one would become enormous.
    if (!r.get(baked.pixels_per_point) || !r.get(atlas.TexWidth) || !r.get(atlas.TexHeight) ||
        !r.get(atlas.TexUvScale) || !r.get(atlas.TexUvWhitePixel) || !r.get(atlas.TexUvLines) ||
        !r.get(count) || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) {
        return std::nullopt;
    }
    for (auto& family : baked.fonts) {
        // Each slot starts as null; the check after the loop relies on that to find sizes that no
        // font filled.
        family.resize(std::size(UI_TEXT_SIZES));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ImFont* font = IM_NEW(ImFont)();
        // Owned by the atlas from here, also when the rest does not read.
        atlas.Fonts.push_back(font);
        std::uint8_t family = 0;
        std::uint32_t size = 0;
        // A record whose fallback index is not below the glyph count is refused, since it would
        // point past the table.
        std::int32_t fallback = -1;
        if (!r.get(family) || !r.get(size) || !r.get(font->FontSize) || !r.get(font->Scale) ||
            !r.get(font->Ascent) || !r.get(font->Descent) || !r.get(font->FallbackAdvanceX) ||
            !r.get(font->FallbackChar) || !r.get(font->EllipsisChar) || !r.get(font->DotChar) ||
            !r.get(font->DirtyLookupTables) || !r.get(font->MetricsTotalSurface) ||
            !r.get(font->ConfigDataCount) || !r.get(font->Used4kPagesMap) || !r.get(fallback) ||
            !r.get_vector(font->IndexAdvanceX) || !r.get_vector(font->IndexLookup) ||
            !r.get_vector(font->Glyphs) || fallback >= font->Glyphs.Size) {
            return std::nullopt;
        }
        // Set after Glyphs has been read, because resizing that vector moves its storage and would
        // leave the pointer behind.
        font->FallbackGlyph = fallback >= 0 ? &font->Glyphs[fallback] : nullptr;
        font->ContainerAtlas = &atlas;
        // A font with no slot stays in the atlas but is not entered in the table.
        if (family < baked.fonts.size() && size < baked.fonts[family].size()) {
            baked.fonts[family][size] = font;
        }
    }
    for (const auto& family : baked.fonts) {
        // Each family must have a font at each UI text size, or the blob counts as incomplete.
        if (std::find(family.begin(), family.end(), nullptr) != family.end()) {
            return std::nullopt;
        }
    }
    render::TextureUpdate& upload = baked.upload;
    const std::size_t texels =
        static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    if (!r.get(upload.options)) {
        return std::nullopt;
    }
    // Mirrors the zeros that font_blob added: at 4099 this is 1. The outer remainder turns 4 into
    // 0 when the position is already a multiple of 4.
    const std::size_t padding =
        (sizeof(std::uint32_t) - r.at() % sizeof(std::uint32_t)) % sizeof(std::uint32_t);
    if (r.take(padding).size() != padding) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> words = r.take(texels * sizeof(std::uint32_t));
    // The texels must be exactly as many as the atlas size says and end the blob, so both cut-off
    // and overlong input are refused.
    if (words.size() != texels * sizeof(std::uint32_t) || !r.at_end()) {
        return std::nullopt;
    }
    upload.id = {render::TextureKind::Managed, 0};
    upload.image.width = static_cast<std::uint64_t>(atlas.TexWidth);
    upload.image.height = static_cast<std::uint64_t>(atlas.TexHeight);
    // White at coverage a, as font_atlas_upload makes them, and in the same order. Read where
    // they lie when the bytes allow it (4 megabytes that would otherwise be fresh pages at
    // start); the words are little-endian, as on every machine this program runs on.
    if (reinterpret_cast<std::uintptr_t>(words.data()) % alignof(std::uint32_t) == 0) {
        upload.image.borrowed =
            render::BorrowedTexels{{reinterpret_cast<const std::uint32_t*>(words.data()), texels},
                                   render::TexelOrder::BlueFirst};
    } else {
        // Misaligned bytes are copied into words of the upload's own, which then do not depend on
        // the blob's lifetime.
        upload.image.pixels.resize(texels);
        std::memcpy(upload.image.pixels.data(), words.data(), words.size());
        upload.image.order = render::TexelOrder::BlueFirst;
    }
    // ImGui counts an atlas as built only when this is set; the texels are in the upload and not
    // in the atlas.
    atlas.TexReady = true;
    // Computed before the definitions are moved away on the next line.
    baked.glyph_ranges = glyph_ranges(definitions);
    baked.definitions = std::move(definitions);
    return baked;
}

}  // namespace vm::toolkit
