// Layout helpers over Dear ImGui: areas that place items top-down, left-to-right or right-to-left
// with the style's item spacing, exact allocations with their pointer response, a painter with
// strokes inside or outside a shape, framed panels whose fill is painted once their content is
// known, a vertical scroll area and a single-line text field. Every size is in points.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/toolkit/fonts.h"

namespace vm::toolkit {

// #RRGGBB with an alpha, as ImGui's colour word (R in the low byte).
constexpr ImU32 colour(std::uint32_t rgb, std::uint8_t alpha = 255) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

// Nearest whole point, halves away from zero.
float round_point(float value);
ImVec2 round_point(ImVec2 value);

enum class Sense : std::uint8_t { None, Hover, Click };

struct Response {
    ImRect rect;
    bool hovered = false;
    bool pressed = false;  // the primary button is held down on it, hovered or not
    bool clicked = false;  // primary click released on it, or keyboard activation
    bool dragged = false;  // held down and the pointer moved past the drag threshold
};

enum class StrokeSide : std::uint8_t { Inside, Outside };

ImVec2 text_size(FontFamily family, float size, std::string_view text);
// The height of text wrapped at width (lines × size).
float wrapped_text_height(FontFamily family, float size, std::string_view text, float width);

class Painter {
  public:
    explicit Painter(ImDrawList* list) : list_(list) {}

    void fill_rect(const ImRect& rect, ImU32 fill, float radius = 0.0f) const;
    void stroke_rect(const ImRect& rect, float radius, float width, ImU32 stroke,
                     StrokeSide side) const;
    void line(ImVec2 from, ImVec2 to, float width, ImU32 stroke) const;
    // Segments joined at their shared points.
    void polyline(const ImVec2* points, int count, float width, ImU32 stroke) const;
    void circle(ImVec2 centre, float radius, float width, ImU32 stroke) const;
    void image(ImTextureID texture, const ImRect& rect, ImVec2 uv0 = {0, 0}, ImVec2 uv1 = {1, 1},
               ImU32 tint = IM_COL32_WHITE) const;
    void text(ImVec2 top_left, FontFamily family, float size, ImU32 colour,
              std::string_view text) const;
    // Lines broken at width; each line centred on the width when centred is set.
    void wrapped_text(ImVec2 top_left, float width, FontFamily family, float size, ImU32 colour,
                      std::string_view text, bool centred) const;

  private:
    ImDrawList* list_;
};

enum class Flow : std::uint8_t { TopDown, LeftToRight, RightToLeft };

// A rectangle that places items one after the other along its flow. In a top-down area items
// start at the left edge, or are centred horizontally when `centred`; in a row they are centred
// on the row's centre line. The style's item spacing follows every item; a space does not add it.
class Area {
  public:
    Area(ImRect rect, Flow flow, bool centred, ImDrawList* list);

    const ImRect& rect() const { return rect_; }
    // What the items took so far, starting at the area's origin.
    ImRect used() const;
    float available_width() const;
    float available_height() const;
    Painter painter() const { return Painter(list_); }
    ImDrawList* draw_list() const { return list_; }

    void space(float amount);
    // The next item's rectangle, w × h, placed and accounted for.
    ImRect allocate(ImVec2 size);
    // The same with the pointer's response; `id` names the item among its siblings.
    Response allocate(ImVec2 size, Sense sense, std::string_view id);
    // A rectangle that the caller laid out itself (a child area's used rectangle).
    void take(const ImRect& rect);

    // Where the next item of this size goes, and its rectangle.
    ImVec2 next_origin(ImVec2 size) const;
    ImRect place(ImVec2 size) const;

    // Child areas; the caller take()s what they used when done. The rest of the area along its
    // flow (for right-aligned tails of rows):
    Area rest(Flow flow, bool centred) const;
    // A row of the given height across the area (top-down areas); its items are centred on the
    // row's centre line, or top-aligned when not centred (for frames, whose height is known only
    // once drawn).
    Area row(float height, Flow flow = Flow::LeftToRight, bool centred = true) const;
    // A top-down column over the rest of a row, growing downwards with its content.
    Area column(bool centred) const;
    // Exactly w × h at the next position.
    Area slot(ImVec2 size, Flow flow, bool centred) const;

    // Text as one item.
    ImRect label(std::string_view text, FontFamily family, float size, ImU32 colour);
    // Wrapped at the available width (lines centred in a centred area).
    ImRect wrapped_label(std::string_view text, FontFamily family, float size, ImU32 colour);
    // The toolkit's 1-point separator across the area.
    void separator();

  private:
    ImRect rect_;
    Flow flow_;
    bool centred_;
    ImDrawList* list_;
    float cursor_ = 0.0f;        // distance travelled along the flow
    float last_spacing_ = 0.0f;  // the spacing after the last item, not part of what was used
    ImRect items_;
    bool any_ = false;
};

Response sense_rect(const ImRect& rect, Sense sense, std::string_view id);

struct FrameStyle {
    ImU32 fill = 0;
    float stroke_width = 0.0f;
    ImU32 stroke = 0;
    float radius = 0.0f;
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;  // inner margins
};

// A framed panel placed at the parent's next position. Its content area is exactly
// content_width wide; the fill and stroke are painted behind the content when the frame ends,
// once its height is known.
class Frame {
  public:
    Frame(Area& parent, const FrameStyle& style, float content_width, Flow flow, bool centred);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    Area& content() { return content_; }

  private:
    Area& parent_;
    FrameStyle style_;
    ImVec2 origin_;
    Area content_;
    ImDrawListSplitter splitter_;
};

// A vertical scroll area of width × height at the parent's next position, for content of the
// given height; it shows a scroll bar from the first pass on when the content is taller.
class ScrollArea {
  public:
    ScrollArea(Area& parent, std::string_view id, ImVec2 size, float content_height);
    ~ScrollArea();
    ScrollArea(const ScrollArea&) = delete;
    ScrollArea& operator=(const ScrollArea&) = delete;

    Area& content() { return content_; }

  private:
    Area& parent_;
    ImRect outer_;
    Area content_;
};

// A single-line text field of width × height bound to text, with a hint while it is empty.
// Returns whether the text changed in this pass.
bool text_field(Area& area, std::string_view id, std::string& text, std::string_view hint,
                ImVec2 size, FontFamily family, float font_size);

// A full-viewport window without decoration that the pages draw in; one per pass.
class RootWindow {
  public:
    RootWindow();
    ~RootWindow();
    RootWindow(const RootWindow&) = delete;
    RootWindow& operator=(const RootWindow&) = delete;

    ImRect rect() const;
    ImDrawList* draw_list() const;
};

void set_pointing_hand_cursor();

}  // namespace vm::toolkit
