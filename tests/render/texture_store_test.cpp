/*
 * Checks the texture store with small pictures whose stored words, sizes and sampled colours can
 * be worked out by hand. Most upload tests build updates with the small helpers and pass them to
 * apply, which runs the copying and the taking entry points on equal stores and leaves the copying
 * one's result for the test to inspect. A store filled with swap_rb set keeps its words blue
 * first, otherwise red first, so the expected literals depend on that flag. Borrowed words stay in
 * the test's own vectors, which therefore have to outlive the maps that view them. The sampling
 * tests skip the map and build a single texture directly.
 */
#include "render/texture_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render_test_support.h"

namespace vm::render {
namespace {

using test::make_texture;
using test::words;

constexpr SamplingOptions NEAREST{FILTER_NEAREST, 0, WRAP_CLAMP, 0};
constexpr SamplingOptions LINEAR{FILTER_LINEAR, 0, WRAP_CLAMP, 0};

// An update without a position is a whole upload: it creates the entry or replaces its size, words
// and options.
TextureUpdate whole_update(TextureId id, std::uint64_t w, std::uint64_t h,
                           std::vector<std::uint32_t> pixels, SamplingOptions options = NEAREST) {
    return {id, std::nullopt, {w, h, std::move(pixels)}, options};
}

// The options are fixed to LINEAR on purpose of contrast: when the whole upload used NEAREST, a
// partial update that wrongly overwrote the options would show up as a changed magnification
// filter.
TextureUpdate partial_update(TextureId id, std::uint64_t x, std::uint64_t y, std::uint64_t w,
                             std::uint64_t h, std::vector<std::uint32_t> pixels) {
    return {id, TexelPosition{x, y}, {w, h, std::move(pixels)}, LINEAR};
}

// The owned vector is left empty because an image may carry owned or borrowed words, not both. The
// span does not keep its words alive, so the caller's vector must outlast any store that may keep
// them in place.
TextureUpdate borrowed_update(TextureId id, std::uint64_t w, std::uint64_t h,
                              std::span<const std::uint32_t> texels, TexelOrder order,
                              SamplingOptions options = NEAREST) {
    return {id, std::nullopt, {w, h, {}, BorrowedTexels{texels, order}}, options};
}

// Equal sizes plus finding each id of a in b prove that both maps hold the same ids. Words are
// compared by content and not by address, since two equal stores may hold separate buffers or mix
// owned and borrowed words.
void expect_same_store(const TextureMap& a, const TextureMap& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [id, t] : a) {
        const StoredTexture* o = find_texture(b, id);
        // The fatal form leaves this helper before o is dereferenced; it does not end the calling
        // test.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(words(*o), words(t));
        EXPECT_EQ(o->width, t.width);
        EXPECT_EQ(o->height, t.height);
        EXPECT_EQ(o->width_f, t.width_f);
        EXPECT_EQ(o->height_f, t.height_f);
        EXPECT_EQ(o->options.magnification, t.options.magnification);
        EXPECT_EQ(o->options.wrap, t.options.wrap);
        EXPECT_EQ(o->first_texel, t.first_texel);
        EXPECT_EQ(o->max_x, t.max_x);
        EXPECT_EQ(o->max_y, t.max_y);
    }
}

// Applies the updates by copying them and, to a copy of the store, by taking them: every case
// below holds for both, which must store the same.
void apply(TextureMap& map, std::initializer_list<TextureUpdate> updates, bool swap_rb = false) {
    // Copied before any update runs, so both entry points start from the same state, including
    // entries left by earlier calls.
    TextureMap taken = map;
    // The elements of an initializer list are const and cannot be moved from, so the updates are
    // copied into a vector that the taking call can consume.
    std::vector<TextureUpdate> list(updates);
    // The copying call has to come first, because the taking call empties the list.
    apply_texture_updates(map, swap_rb, list);
    take_texture_updates(taken, swap_rb, std::move(list));
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): emptied by contract
    expect_same_store(map, taken);
}

TEST(ApplyTextureUpdates, WholeUploadExchangesRedAndBlueAndFillsEveryField) {
    TextureMap map;
    const TextureId id{TextureKind::User, 7};
    apply(map, {whole_update(id, 2, 1, {0x11223344u, 0xAABBCCDDu}, LINEAR)}, true);
    const StoredTexture* t = find_texture(map, id);
    ASSERT_NE(t, nullptr);
    // Bytes 0 and 2 change places while alpha and green stay: 0x11223344 becomes 0x11443322.
    EXPECT_EQ(words(*t), (std::vector<std::uint32_t>{0x11443322u, 0xAADDCCBBu}));
    EXPECT_EQ(t->width, 2u);
    EXPECT_EQ(t->height, 1u);
    EXPECT_EQ(t->width_f, 2.0f);
    EXPECT_EQ(t->height_f, 1.0f);
    EXPECT_EQ(t->options.magnification, FILTER_LINEAR);
    // The cached first texel holds the word after the exchange, equal to the first stored word and
    // not to the uploaded one.
    EXPECT_EQ(t->first_texel, 0x11443322u);
    // The largest valid indices are one less than the size: 2 - 1 = 1 across and 1 - 1 = 0 down.
    EXPECT_EQ(t->max_x, 1);
    EXPECT_EQ(t->max_y, 0);
    // The kind is part of the key, so the same number under another kind finds nothing.
    EXPECT_EQ(find_texture(map, TextureId{TextureKind::Managed, 7}), nullptr);
}

TEST(ApplyTextureUpdates, WholeUploadReplacesSizeAndPartialUsesTheNewStride) {
    TextureMap map;
    const TextureId id{};
    // The three updates form one batch and take effect in order. The partial one spans columns 1
    // to 2, which fits the new width of 3 but would reach past the old width of 2, so it lands
    // only if the replacement is already in place.
    apply(map,
          {whole_update(id, 2, 2, {1, 2, 3, 4}, LINEAR), whole_update(id, 3, 1, {5, 6, 7}, NEAREST),
           partial_update(id, 1, 0, 2, 1, {8, 9})});
    const StoredTexture& t = *find_texture(map, id);
    EXPECT_EQ(t.width, 3u);
    EXPECT_EQ(t.height, 1u);
    EXPECT_EQ(t.options.magnification, FILTER_NEAREST);  // a partial update keeps the options
    EXPECT_EQ(words(t), (std::vector<std::uint32_t>{5, 8, 9}));
    // The rectangle starts at column 1, so the first texel is still the 5 from the second upload.
    EXPECT_EQ(t.first_texel, 5u);
}

TEST(ApplyTextureUpdates, PartialUpdateRewritesTheRectangleAndTheFirstTexel) {
    TextureMap map;
    const TextureId id{};
    apply(map,
          {whole_update(id, 3, 3, std::vector<std::uint32_t>(9, 0)),
           partial_update(id, 0, 0, 2, 2, {0x11223344u, 2, 3, 4})},
          true);
    const StoredTexture& t = *find_texture(map, id);
    // With a stride of 3 the 2 by 2 rectangle covers indices 0, 1, 3 and 4. The exchange moves a
    // small value from byte 0 to byte 2, so 2 is stored as 0x20000.
    EXPECT_EQ(words(t), (std::vector<std::uint32_t>{0x11443322u, 0x20000u, 0, 0x30000u, 0x40000u, 0,
                                                    0, 0, 0}));
    EXPECT_EQ(t.first_texel, 0x11443322u);
    EXPECT_EQ(sample_texture(t, 0.0f, 0.0f), 0x11443322u);
}

TEST(ApplyTextureUpdates, SkipsUpdatesThatCannotBeStored) {
    TextureMap map;
    const TextureId known{};
    const TextureId unknown{TextureKind::User, 1};
    // Stored by a separate call so that the rejected updates below meet an existing entry, whose
    // words and size must survive them.
    apply(map, {whole_update(known, 2, 2, {1, 2, 3, 4})});
    apply(map, {
                   partial_update(unknown, 0, 0, 1, 1, {9}),      // no entry: none is made
                   partial_update(known, 1, 1, 2, 1, {9, 9}),     // reaches past the right edge
                   partial_update(known, 0, 2, 1, 1, {9}),        // below the last row
                   partial_update(known, 0, 0, 2, 2, {9, 9, 9}),  // fewer pixels than its size
                   whole_update(known, 0, 0, {}),                 // an image without pixels
                   whole_update(known, 3, 1, {9, 9}),
               });
    EXPECT_EQ(find_texture(map, unknown), nullptr);
    EXPECT_EQ(words(*find_texture(map, known)), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // A rejected whole upload must not leave its size behind: a width of 3 over the four old words
    // would break the stride.
    EXPECT_EQ(find_texture(map, known)->width, 2u);
}

// Borrowed words in the order the store keeps are read where they are; in the other order they
// are copied and exchanged. Either way the store shows, and samples, what it shows for the
// same picture handed over as owned r-first words.
TEST(ApplyTextureUpdates, BorrowedWordsAreKeptInPlaceOnlyInTheStoredOrder) {
    // The words mix values that change under the exchange, such as 0x80402010, with values that do
    // not, such as 0xFF00FF00. The first kind reveals a missing or doubled exchange.
    const std::vector<std::uint32_t> red_first{0x80402010u, 0xFF00FF00u, 0x01020304u,
                                               0xFFFFFFFFu, 0x7F102030u, 0x00000000u};
    std::vector<std::uint32_t> blue_first;
    for (std::uint32_t c : red_first) {
        blue_first.push_back(swap_red_blue(c));
    }
    struct Case {
        bool swap_rb;
        TexelOrder order;
        bool in_place;
    };
    // Words stay in place when swap_rb and the blue-first order are both present or both absent;
    // the other two pairings need a copy.
    const Case cases[] = {{true, TexelOrder::BlueFirst, true},
                          {false, TexelOrder::RedFirst, true},
                          {true, TexelOrder::RedFirst, false},
                          {false, TexelOrder::BlueFirst, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "swap_rb " << c.swap_rb << ", order " << static_cast<int>(c.order));
        const std::vector<std::uint32_t>& source =
            c.order == TexelOrder::RedFirst ? red_first : blue_first;
        const std::vector<std::uint32_t> before = source;
        TextureMap owned;
        TextureMap borrowed;
        apply(owned, {whole_update({}, 3, 2, red_first, LINEAR)}, c.swap_rb);
        apply(borrowed, {borrowed_update({}, 3, 2, source, c.order, LINEAR)}, c.swap_rb);
        expect_same_store(owned, borrowed);
        const StoredTexture& o = *find_texture(owned, {});
        const StoredTexture& b = *find_texture(borrowed, {});
        // Address equality is what tells a view from a copy, since the contents agree in both
        // cases.
        EXPECT_EQ(b.pixels.data() == source.data(), c.in_place);
        EXPECT_EQ(b.owned.empty(), c.in_place);
        EXPECT_EQ(b.pixels.size(), source.size());
        // The range starts below 0 and ends above 1, so clamped edges are sampled as well as
        // blends between texels.
        for (float u = -0.1f; u < 1.1f; u += 0.05f) {
            for (float v = -0.1f; v < 1.1f; v += 0.07f) {
                ASSERT_EQ(sample_texture(b, u, v), sample_texture(o, u, v)) << u << " " << v;
            }
        }
        // The exchange must happen in the store's copy, never in the lender's words.
        EXPECT_EQ(source, before);
    }
}

// Owned words may come in the frame buffer's order too: a store that keeps that order takes
// them as they are (the move keeps their buffer), any other store exchanges r and b.
TEST(TakeTextureUpdates, OwnedWordsInTheStoredOrderAreTakenAsTheyAre) {
    const std::vector<std::uint32_t> blue_first{0x80102040u, 0xFF00FF00u, 0x04030201u, 0xFFFFFFFFu};
    for (const bool swap_rb : {true, false}) {
        SCOPED_TRACE(swap_rb);
        std::vector<TextureUpdate> updates = {whole_update({}, 2, 2, blue_first, LINEAR)};
        updates[0].image.order = TexelOrder::BlueFirst;
        // Read before the move, because moving a vector hands over its buffer and the address can
        // then be recognised in the store.
        const std::uint32_t* buffer = updates[0].image.pixels.data();
        TextureMap map;
        // Called directly and not through apply, whose copy of the updates would have buffers at
        // other addresses.
        take_texture_updates(map, swap_rb, std::move(updates));
        const StoredTexture& t = *find_texture(map, {});
        // This holds for both values of swap_rb, so even when r and b are exchanged the work is
        // done inside the taken buffer, without a second allocation.
        EXPECT_EQ(t.pixels.data(), buffer);
        std::vector<std::uint32_t> expected = blue_first;
        if (!swap_rb) {
            for (std::uint32_t& c : expected) {
                c = swap_red_blue(c);
            }
        }
        EXPECT_EQ(test::words(t), expected);
    }
}

// A partial update of a texture that borrows its words writes into a copy of its own: the
// borrowed words (read-only memory in the program) stay as they were.
TEST(ApplyTextureUpdates, PartialUpdateOfBorrowedWordsCopiesThemFirst) {
    const std::vector<std::uint32_t> source{1, 2, 3, 4, 5, 6};
    const std::vector<std::uint32_t> before = source;
    TextureMap map;
    const TextureId id{TextureKind::User, 3};
    // The borrowed words are already in the stored order, so the first update keeps a view. The
    // second writes at indices 1 * 3 + 1 = 4 and 5, and its owned words are red first, so they are
    // exchanged on the way in.
    apply(map,
          {borrowed_update(id, 3, 2, source, TexelOrder::BlueFirst),
           partial_update(id, 1, 1, 2, 1, {0x11223344u, 0x55667788u})},
          true);
    const StoredTexture& t = *find_texture(map, id);
    EXPECT_EQ(source, before);
    EXPECT_NE(t.pixels.data(), source.data());
    // The view has to be pointed at the new copy; left on the source it would still show the old
    // words.
    EXPECT_EQ(t.pixels.data(), t.owned.data());
    EXPECT_EQ(words(t), (std::vector<std::uint32_t>{1, 2, 3, 4, 0x11443322u, 0x55887766u}));
    // A partial image may borrow too: its words are brought to the stored order.
    const std::vector<std::uint32_t> part{0xAABBCCDDu};
    // This writes the top left texel, so the cached first texel has to be refreshed along with the
    // stored word.
    apply(
        map,
        {{id, TexelPosition{0, 0}, {1, 1, {}, BorrowedTexels{part, TexelOrder::RedFirst}}, LINEAR}},
        true);
    EXPECT_EQ(find_texture(map, id)->first_texel, 0xAADDCCBBu);
    EXPECT_EQ(part, (std::vector<std::uint32_t>{0xAABBCCDDu}));
}

// A copy of a store owns copies of the words the store owns, and borrows what it borrows.
TEST(StoredTexture, CopyOwnsCopiesOfOwnedWordsAndSharesBorrowedOnes) {
    const std::vector<std::uint32_t> source{7, 8};
    TextureMap map;
    apply(map, {whole_update({}, 2, 1, {1, 2}),
                borrowed_update({TextureKind::User, 1}, 2, 1, source, TexelOrder::RedFirst)});
    const TextureMap copy = map;
    const StoredTexture& owned = *find_texture(copy, {});
    const StoredTexture& borrowed = *find_texture(copy, {TextureKind::User, 1});
    // Copying the texture must aim the view at the copy's own vector. A plain copy of the view
    // would keep pointing into the original's words.
    EXPECT_EQ(owned.pixels.data(), owned.owned.data());
    EXPECT_NE(owned.pixels.data(), find_texture(map, {})->pixels.data());
    EXPECT_EQ(borrowed.pixels.data(), source.data());
    // Destroys the original textures, so the reads below succeed only through words the copy owns
    // or through source, which is still alive.
    map.clear();
    EXPECT_EQ(words(owned), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(words(borrowed), source);
}

// An image that holds owned words and borrows others says two things: it is skipped.
TEST(ApplyTextureUpdates, SkipsAnImageWithOwnedAndBorrowedWords) {
    const std::vector<std::uint32_t> source{7};
    TextureMap map;
    // Either word alone would fill the 1 by 1 image, so its rejection comes from having both and
    // not from a wrong count.
    apply(map,
          {{{}, std::nullopt, {1, 1, {5}, BorrowedTexels{source, TexelOrder::RedFirst}}, NEAREST}});
    EXPECT_EQ(find_texture(map, {}), nullptr);
}

TEST(FreeTextures, RemovesListedIdsAndIgnoresUnknownOnes) {
    TextureMap map;
    const TextureId a{TextureKind::Managed, 0};
    const TextureId b{TextureKind::User, 0};
    apply(map, {whole_update(a, 1, 1, {1}), whole_update(b, 1, 1, {2})});
    // The list names a twice and an id that was never stored, so removing an absent entry must do
    // nothing. User 0 shares its number with a but not its kind, and stays.
    const std::vector<TextureId> ids{a, TextureId{TextureKind::User, 99}, a};
    free_textures(map, ids);
    EXPECT_EQ(find_texture(map, a), nullptr);
    ASSERT_NE(find_texture(map, b), nullptr);
    EXPECT_EQ(find_texture(map, b)->pixels[0], 2u);
}

TEST(SampleTexture, OriginReturnsTheFirstTexelForEveryFilterAndWrap) {
    for (std::uint8_t filter : {FILTER_NEAREST, FILTER_LINEAR}) {
        // The value 9 is none of the named wrap modes; at the origin it must still give the first
        // texel.
        for (std::uint8_t wrap : {WRAP_CLAMP, WRAP_REPEAT, WRAP_MIRRORED_REPEAT, std::uint8_t{9}}) {
            const StoredTexture t = make_texture(2, 2, {10, 20, 30, 40}, {filter, 0, wrap, 0});
            EXPECT_EQ(sample_texture(t, 0.0f, 0.0f), 10u);
            EXPECT_EQ(sample_texture(t, -0.0f, 0.0f), 10u);
        }
    }
}

// The index is the whole part of u * 4 - 0.5, held to 0 through 3. For u = 0.3 that is 0.7, giving
// texel 0, where a plain u * 4 = 1.2 would give texel 1; for u = 0.7 it is 2.3, giving texel 2.
TEST(SampleTexture, NearestTakesTheTexelBelowHalfATexelShift) {
    const StoredTexture t = make_texture(4, 1, {10, 11, 12, 13}, NEAREST);
    struct Case {
        float u;
        std::uint32_t texel;
    };
    // The last cases need bounding before the conversion to an integer, which C++ leaves undefined
    // for values out of range. NaN has to end at the first texel.
    const Case cases[] = {{0.3f, 10},   {0.4f, 11},  {0.6f, 11},  {0.7f, 12},
                          {0.99f, 13},  {1.0f, 13},  {-0.5f, 10}, {7.0f, 13},
                          {-1e30f, 10}, {1e30f, 13}, {NAN, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(sample_texture(t, c.u, 0.5f), c.texel) << c.u;
    }
}

// At a centre the blend position is a whole number, as in 0.25 * 2 - 0.5 = 0 and 0.75 * 2 - 0.5 =
// 1, so one texel has the full weight and no byte may change through rounding.
TEST(SampleTexture, LinearAtATexelCentreReturnsTheTexelUnchanged) {
    const StoredTexture t =
        make_texture(2, 2, {0x80402010u, 0xFF00FF00u, 0x01020304u, 0xFFFFFFFFu}, LINEAR);
    EXPECT_EQ(sample_texture(t, 0.25f, 0.25f), 0x80402010u);
    EXPECT_EQ(sample_texture(t, 0.75f, 0.25f), 0xFF00FF00u);
    EXPECT_EQ(sample_texture(t, 0.25f, 0.75f), 0x01020304u);
    EXPECT_EQ(sample_texture(t, 0.75f, 0.75f), 0xFFFFFFFFu);
}

TEST(SampleTexture, LinearBlendsFourTexelsAndRepeatsTheEdges) {
    // The two texels differ in byte 0 alone, so that byte shows the horizontal weight. With a
    // single row, the upper and lower neighbours are the same texel and v has no effect.
    const StoredTexture t = make_texture(2, 1, {0xFF000000u, 0xFF0000FFu}, LINEAR);
    // Half way between the centres: 255 * 0.5 + 0.5 = 128.
    EXPECT_EQ(sample_texture(t, 0.5f, 0.5f), 0xFF000080u);
    // A quarter of the way: 63.75 + 0.5 truncates to 64.
    EXPECT_EQ(sample_texture(t, 0.375f, 0.5f), 0xFF000040u);
    // Beyond the edges the clamped indices repeat the edge texels.
    EXPECT_EQ(sample_texture(t, 1.5f, 3.0f), 0xFF0000FFu);
    EXPECT_EQ(sample_texture(t, -2.0f, 0.1f), 0xFF000000u);
    // In a 1 by 1 texture all four neighbours are the same texel, so the result must not depend on
    // the weights or on how far outside the coordinates lie.
    const StoredTexture one = make_texture(1, 1, {0x7F102030u}, LINEAR);
    for (float u : {0.1f, 0.5f, 0.9f, -3.0f, 2.5f}) {
        EXPECT_EQ(sample_texture(one, u, 1.0f - u), 0x7F102030u) << u;
    }
}

// Blending equal texels must give that colour back whatever the weights. The half added before
// truncation matters here: without it, a sum slightly below 0x60 would drop to 0x5F.
TEST(SampleTexture, UniformTextureSamplesAsItsColourEverywhere) {
    const StoredTexture t = make_texture(3, 3, std::vector<std::uint32_t>(9, 0xC0806040u), LINEAR);
    for (float u = -0.2f; u < 1.2f; u += 0.07f) {
        for (float v = -0.2f; v < 1.2f; v += 0.09f) {
            ASSERT_EQ(sample_texture(t, u, v), 0xC0806040u) << u << " " << v;
        }
    }
}

TEST(SampleTexture, RepeatModesFoldCoordinatesBackIntoTheTexture) {
    // Repeating keeps the fraction of the coordinate: 1.3 becomes 0.3, and 0.3 * 4 - 0.5 = 0.7
    // gives texel 0; 2.7 becomes 0.7, and 2.3 gives texel 2.
    const StoredTexture repeat = make_texture(4, 1, {10, 11, 12, 13}, {FILTER_NEAREST, 0, 1, 0});
    EXPECT_EQ(sample_texture(repeat, 1.3f, 0.5f), 10u);
    EXPECT_EQ(sample_texture(repeat, 2.7f, 0.5f), 12u);
    const StoredTexture mirror = make_texture(4, 1, {10, 11, 12, 13}, {FILTER_NEAREST, 0, 2, 0});
    // f = 0.8 * 0.5 + 0.5 = 0.9; 2 * (0.9 - 0.5) = 0.8.
    EXPECT_EQ(sample_texture(mirror, 0.8f, 0.5f), 12u);
}

}  // namespace
}  // namespace vm::render
