/*
 * Places items along a moving cursor inside rectangles and draws them into an ImGui draw list. An
 * Area puts an item at its cursor and take moves the cursor past it; areas made by rest, row,
 * column or slot leave their parent where it was, so the space they fill has to be reported with
 * take. Frame and ScrollArea report it in their destructors and must therefore end before the
 * parent places its next item. Wrapped text is measured and drawn through one line breaker, so
 * heights and drawing agree. Widgets need a running ImGui pass with a current window.
 */
#include "app/toolkit/layout.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace vm::toolkit {

namespace {

// The open end of an area whose height grows with its content (frames, columns of a row).
constexpr float OPEN_EXTENT = 100000.0f;

ImVec2 item_spacing() {
    return ImGui::GetStyle().ItemSpacing;
}

const char* end_of(std::string_view text) {
    return text.data() + text.size();
}

// Breaks text into lines at width the way the painter draws them: at line feeds, then at ImGui's
// word-wrap points (which do not stop at line feeds), blanks at the start of a continued line
// dropped. A final line feed opens no new line.
template <typename F>
void for_each_wrapped_line(ImFont* face, float size, std::string_view text, float width, F&& f) {
    const float scale = size / face->FontSize;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const std::string_view paragraph = text.substr(0, feed);
        // "a\n" leaves an empty rest and gives one line; "a\n\nb" gives three, the middle one
        // blank. Empty text gives none.
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        const char* s = paragraph.data();
        const char* end = end_of(paragraph);
        // A blank paragraph would skip the inner loop and lose its line.
        if (s == end) {
            f(s, s);
            continue;
        }
        while (s < end) {
            const char* e = face->CalcWordWrapPositionA(scale, s, end, width);
            // When not even one character fits the width, ImGui breaks at the start. Taking one
            // whole UTF-8 character, and at least one byte, keeps the loop moving.
            if (e == s) {
                unsigned int c = 0;
                e = s + std::max(1, ImTextCharFromUtf8(&c, s, end));
            }
            // Blanks before the break are left out, so that their width does not shift a centred
            // line.
            const char* line_end = e;
            while (line_end > s && line_end[-1] == ' ') {
                --line_end;
            }
            f(s, line_end);
            s = e;
            // Blanks skipped here open no line: when they run to the end of the paragraph, the
            // loop simply ends.
            while (s < end && *s == ' ') {
                ++s;
            }
        }
    }
}

}  // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float round_point(float value) {
    return std::round(value);
}

ImVec2 round_point(ImVec2 value) {
    return {std::round(value.x), std::round(value.y)};
}

ImVec2 text_size(FontFamily family, float size, std::string_view text) {
    ImFont* face = font(family, size);
    // FLT_MAX and 0 switch off the width limit and the wrapping; line feeds in the text still
    // start new lines.
    return face->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), end_of(text));
}

float wrapped_text_height(FontFamily family, float size, std::string_view text, float width) {
    int lines = 0;
    for_each_wrapped_line(font(family, size), size, text, width,
                          [&](const char*, const char*) { ++lines; });
    // One font size per line, the same step as in wrapped_text: three lines at size 14 are 42
    // high.
    return static_cast<float>(lines) * size;
}

void Painter::fill_rect(const ImRect& rect, ImU32 fill, float radius) const {
    list_->AddRectFilled(rect.Min, rect.Max, fill, radius);
}

// ImGui's AddRect moves the outline half a pixel inwards; the path is laid on the exact edge
// offset by half the width, so that the stroke covers [edge, edge ± width].
void Painter::stroke_rect(const ImRect& rect, float radius, float width, ImU32 stroke,
                          StrokeSide side) const {
    // With a width of 2 and a left edge at 10, Inside lays the path at 11 and covers 10 to 12;
    // Outside makes half negative, lays it at 9 and covers 8 to 10.
    const float half = side == StrokeSide::Inside ? width * 0.5f : -width * 0.5f;
    const ImVec2 min{rect.Min.x + half, rect.Min.y + half};
    const ImVec2 max{rect.Max.x - half, rect.Max.y - half};
    // The radius moves with the path, so the corners keep their centres: 6 becomes 5 inside and 7
    // outside at that width. It stops at 0.
    list_->PathRect(min, max, std::max(0.0f, radius - half));
    list_->PathStroke(stroke, ImDrawFlags_Closed, width);
}

void Painter::line(ImVec2 from, ImVec2 to, float width, ImU32 stroke) const {
    // ImGui's AddLine shifts both ends by half a pixel; a path keeps the exact points. PathStroke
    // empties the path afterwards, ready for the next shape.
    list_->PathLineTo(from);
    list_->PathLineTo(to);
    list_->PathStroke(stroke, ImDrawFlags_None, width);
}

void Painter::polyline(const ImVec2* points, int count, float width, ImU32 stroke) const {
    for (int i = 0; i < count; ++i) {
        list_->PathLineTo(points[i]);
    }
    list_->PathStroke(stroke, ImDrawFlags_None, width);
}

// AddCircle shrinks the radius by half a pixel; the stroke here is centred on the radius.
void Painter::circle(ImVec2 centre, float radius, float width, ImU32 stroke) const {
    list_->PathArcToFast(centre, radius, 0, IM_DRAWLIST_ARCFAST_SAMPLE_MAX);
    list_->_Path.Size--;
    list_->PathStroke(stroke, ImDrawFlags_Closed, width);
}

void Painter::image(ImTextureID texture, const ImRect& rect, ImVec2 uv0, ImVec2 uv1,
                    ImU32 tint) const {
    list_->AddImage(texture, rect.Min, rect.Max, uv0, uv1, tint);
}

void Painter::text(ImVec2 top_left, FontFamily family, float size, ImU32 colour,
                   std::string_view text) const {
    list_->AddText(font(family, size), size, top_left, colour, text.data(), end_of(text));
}

void Painter::wrapped_text(ImVec2 top_left, float width, FontFamily family, float size,
                           ImU32 colour, std::string_view text, bool centred) const {
    ImFont* face = font(family, size);
    float y = top_left.y;
    for_each_wrapped_line(face, size, text, width, [&](const char* s, const char* e) {
        float x = top_left.x;
        if (centred) {
            // Each line is centred by its own width, not by that of the longest.
            x += (width - face->CalcTextSizeA(size, FLT_MAX, 0.0f, s, e).x) * 0.5f;
        }
        list_->AddText(face, size, {x, y}, colour, s, e);
        y += size;
    });
}

Area::Area(ImRect rect, Flow flow, bool centred, ImDrawList* list)
    : rect_(rect), flow_(flow), centred_(centred), list_(list) {}

ImRect Area::used() const {
    // The spacing after the last item is not counted, but an explicit space is. Two items 20 high
    // with a spacing of 8 put the cursor at 56 and use 48.
    const float main = std::max(0.0f, cursor_ - last_spacing_);
    ImRect travel;
    switch (flow_) {
        case Flow::TopDown:
            // Without width here, the used width of a downward area comes from its items alone.
            travel = ImRect(rect_.Min, {rect_.Min.x, rect_.Min.y + main});
            break;
        case Flow::LeftToRight:
            travel = ImRect(rect_.Min, {rect_.Min.x + main, rect_.Max.y});
            break;
        case Flow::RightToLeft:
            travel = ImRect({rect_.Max.x - main, rect_.Min.y}, rect_.Max);
            break;
    }
    if (any_) {
        travel.Add(items_);
    }
    return travel;
}

// Across the flow the whole side is available, along it what the cursor has left; this goes
// negative once items have run past the end.
float Area::available_width() const {
    return flow_ == Flow::TopDown ? rect_.GetWidth() : rect_.GetWidth() - cursor_;
}

float Area::available_height() const {
    return flow_ == Flow::TopDown ? rect_.GetHeight() - cursor_ : rect_.GetHeight();
}

void Area::space(float amount) {
    cursor_ += amount;
    // With the spacing forgotten, used counts this gap in full, together with the item spacing
    // before it.
    last_spacing_ = 0.0f;
}

// The size matters when a downward area is centred and when the flow runs leftwards, where the
// cursor marks the item's right edge: a right side at 300, a cursor of 40 and a width of 50 give x
// = 210. Vertical centring in a row is left to place.
ImVec2 Area::next_origin(ImVec2 size) const {
    switch (flow_) {
        case Flow::TopDown: {
            const float x =
                centred_ ? rect_.Min.x + (rect_.GetWidth() - size.x) * 0.5f : rect_.Min.x;
            return {x, rect_.Min.y + cursor_};
        }
        case Flow::LeftToRight:
            return {rect_.Min.x + cursor_, rect_.Min.y};
        case Flow::RightToLeft:
            return {rect_.Max.x - cursor_ - size.x, rect_.Min.y};
    }
    return rect_.Min;
}

ImRect Area::place(ImVec2 size) const {
    ImVec2 origin = next_origin(size);
    // Needs the item's height, which callers of next_origin may not know yet. An item 20 high in a
    // row 40 high starts 10 down.
    if (flow_ != Flow::TopDown && centred_) {
        origin.y = rect_.GetCenter().y - size.y * 0.5f;
    }
    return ImRect(origin, {origin.x + size.x, origin.y + size.y});
}

ImRect Area::allocate(ImVec2 size) {
    const ImRect rect = place(size);
    take(rect);
    return rect;
}

Response Area::allocate(ImVec2 size, Sense sense, std::string_view id) {
    return sense_rect(allocate(size), sense, id);
}

// The far edge is measured from the side where the flow starts, so a rectangle laid out elsewhere,
// such as a finished frame, counts too. The maximum keeps the cursor from going back: at 28 with a
// spacing of 8, a rectangle ending at 48 gives 56, and one ending at 10 gives 36.
void Area::take(const ImRect& rect) {
    const ImVec2 spacing = item_spacing();
    switch (flow_) {
        case Flow::TopDown:
            cursor_ = std::max(cursor_, rect.Max.y - rect_.Min.y) + spacing.y;
            last_spacing_ = spacing.y;
            break;
        case Flow::LeftToRight:
            cursor_ = std::max(cursor_, rect.Max.x - rect_.Min.x) + spacing.x;
            last_spacing_ = spacing.x;
            break;
        case Flow::RightToLeft:
            cursor_ = std::max(cursor_, rect_.Max.x - rect.Min.x) + spacing.x;
            last_spacing_ = spacing.x;
            break;
    }
    if (any_) {
        items_.Add(rect);
    } else {
        // The first rectangle replaces items_; joining it to the initial empty one would stretch
        // the union to the screen's origin.
        items_ = rect;
        any_ = true;
    }
}

// The remaining space as an area of its own; this area's cursor does not follow what is placed in
// it.
Area Area::rest(Flow flow, bool centred) const {
    ImRect rect = rect_;
    switch (flow_) {
        case Flow::TopDown:
            rect.Min.y += cursor_;
            break;
        case Flow::LeftToRight:
            rect.Min.x += cursor_;
            break;
        case Flow::RightToLeft:
            rect.Max.x -= cursor_;
            break;
    }
    return Area(rect, flow, centred, list_);
}

Area Area::row(float height, Flow flow, bool centred) const {
    // Asking for the full width makes centring shift a row in a downward area by 0.
    const ImVec2 origin = next_origin({rect_.GetWidth(), height});
    return Area(ImRect(origin, {rect_.Max.x, origin.y + height}), flow, centred, list_);
}

Area Area::column(bool centred) const {
    Area rest_of_row = rest(Flow::TopDown, centred);
    // A column may grow taller than its row. Its used height still follows the cursor and the
    // items, not this open end.
    rest_of_row.rect_.Max.y = rest_of_row.rect_.Min.y + OPEN_EXTENT;
    return rest_of_row;
}

// Reserves nothing: the slot's rectangle must be passed to take before the next item is placed, or
// the two overlap.
Area Area::slot(ImVec2 size, Flow flow, bool centred) const {
    return Area(place(size), flow, centred, list_);
}

ImRect Area::label(std::string_view text, FontFamily family, float size, ImU32 colour) {
    const ImRect rect = allocate(text_size(family, size, text));
    painter().text(rect.Min, family, size, colour, text);
    return rect;
}

ImRect Area::wrapped_label(std::string_view text, FontFamily family, float size, ImU32 colour) {
    // Read before allocating, because in a row the allocation uses up this width. Measuring and
    // drawing share it, so the lines break alike.
    const float width = available_width();
    const ImRect rect = allocate({width, wrapped_text_height(family, size, text, width)});
    painter().wrapped_text(rect.Min, width, family, size, colour, text, centred_);
    return rect;
}

void Area::separator() {
    const ImRect rect = allocate({available_width(), 1.0f});
    painter().fill_rect(rect, ImGui::GetColorU32(ImGuiCol_Separator));
}

Response sense_rect(const ImRect& rect, Sense sense, std::string_view id) {
    Response response;
    response.rect = rect;
    // Nothing is registered with ImGui, so the flags keep their initial values.
    if (sense == Sense::None) {
        return response;
    }
    // ImGui hashes the id with the current window's id stack, so items under the same stack need
    // different ids.
    const ImGuiID item = ImGui::GetID(id.data(), end_of(id));
    if (sense == Sense::Hover) {
        // Hover-only items take no keyboard focus.
        if (ImGui::ItemAdd(rect, item, nullptr, ImGuiItemFlags_NoNav)) {
            response.hovered = ImGui::ItemHoverable(rect, item);
        }
        return response;
    }
    // ImGui refuses an item that is clipped away; the response then carries just its rectangle.
    if (!ImGui::ItemAdd(rect, item)) {
        return response;
    }
    bool hovered = false;
    bool held = false;
    // By ImGui's default the click counts on release over the item, while held lasts from the
    // press until the button goes up.
    response.clicked = ImGui::ButtonBehavior(rect, item, &hovered, &held);
    response.hovered = hovered;
    response.pressed = held;
    // held ties the drag to the item that took the press; ImGui reports dragging once the pointer
    // has moved past its threshold.
    response.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    return response;
}

// The height is unknown until the content has been laid out, so the origin is asked for with 0 and
// the content area is left open below.
Frame::Frame(Area& parent, const FrameStyle& style, float content_width, Flow flow, bool centred)
    : parent_(parent),
      style_(style),
      origin_(parent.next_origin({style.left + content_width + style.right, 0.0f})),
      content_(ImRect({origin_.x + style.left, origin_.y + style.top},
                      {origin_.x + style.left + content_width, origin_.y + OPEN_EXTENT}),
               flow, centred, parent.draw_list()) {
    // The content is drawn first, into channel 1; channel 0 is kept for the background, whose size
    // is known only at the end.
    splitter_.Split(parent.draw_list(), 2);
    splitter_.SetCurrentChannel(parent.draw_list(), 1);
}

// The content's used height sets the outer one: a top and bottom of 10 around 48 of content make
// 68.
Frame::~Frame() {
    ImDrawList* list = parent_.draw_list();
    const ImRect used = content_.used();
    const float height = std::max(0.0f, used.Max.y - content_.rect().Min.y);
    const ImRect outer(origin_, {content_.rect().Max.x + style_.right,
                                 content_.rect().Min.y + height + style_.bottom});
    splitter_.SetCurrentChannel(list, 0);
    const Painter painter(list);
    if ((style_.fill & IM_COL32_A_MASK) != 0) {
        painter.fill_rect(outer, style_.fill, style_.radius);
    }
    if (style_.stroke_width > 0.0f) {
        // Drawn inwards, the stroke leaves the outer size as reported to the parent.
        painter.stroke_rect(outer, style_.radius, style_.stroke_width, style_.stroke,
                            StrokeSide::Inside);
    }
    // Puts channel 0 before channel 1 in the list, so the background lies under the content
    // although it was drawn later.
    splitter_.Merge(list);
    parent_.take(outer);
}

// content_ starts as a placeholder, since its origin and draw list exist only once the child
// window has begun. From then until the destructor, ImGui items belong to that child.
ScrollArea::ScrollArea(Area& parent, std::string_view id, ImVec2 size, float content_height)
    : parent_(parent),
      outer_(parent.place(size)),
      content_(ImRect(), Flow::TopDown, false, nullptr) {
    // ImGui wants a terminated string, which a string_view does not promise.
    const std::string name(id);
    const bool scrolls = content_height > size.y;
    ImGui::SetCursorScreenPos(outer_.Min);
    ImGui::SetNextWindowContentSize({0.0f, content_height});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    // ImGui decides on the scroll bar from the previous pass's content, so a window shown for the
    // first time would lack it until something else asks for a pass.
    ImGui::BeginChild(name.c_str(), size, false,
                      scrolls ? ImGuiWindowFlags_AlwaysVerticalScrollbar : ImGuiWindowFlags_None);
    // The child has taken its padding in BeginChild; popping now keeps the zero from windows
    // opened in the content.
    ImGui::PopStyleVar();
    // ImGui's cursor already includes the scroll offset, so laying out from it is what makes the
    // content scroll.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The bar takes its width from the content: 300 with a bar of 14 leaves 286.
    const float width = size.x - (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f);
    content_ = Area(ImRect(origin, {origin.x + width, origin.y + OPEN_EXTENT}), Flow::TopDown,
                    false, ImGui::GetWindowDrawList());
}

// EndChild returns to the parent's window before the area moves on, by the fixed outer size and
// not by the content's height.
ScrollArea::~ScrollArea() {
    ImGui::EndChild();
    parent_.take(outer_);
}

// Edits text in place and returns true in a pass that changed it. The "##" keeps the id but hides
// the label. A height of 32 with a font of 14 gives a padding of 9 above and below.
bool text_field(Area& area, std::string_view id, std::string& text, std::string_view hint,
                ImVec2 size, FontFamily family, float font_size) {
    const ImRect rect = area.allocate(size);
    const std::string label = "##" + std::string(id);
    const std::string hint_text(hint);
    ImGui::PushFont(font(family, font_size));
    // The field's height is the font size plus twice the vertical frame padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {ImGui::GetStyle().FramePadding.x, (size.y - font_size) * 0.5f});
    // Brings ImGui's own cursor to the place that the area chose.
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::SetNextItemWidth(size.x);
    const bool changed = ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), &text);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    return changed;
}

// Position and size are set in each pass, so the window follows a resized viewport.
RootWindow::RootWindow() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##vm_root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has read the three values; left pushed, they would also change the windows opened
    // inside this one.
    ImGui::PopStyleVar(3);
}

RootWindow::~RootWindow() {
    ImGui::End();
}

ImRect RootWindow::rect() const {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return ImRect(viewport->Pos,
                  {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y});
}

ImDrawList* RootWindow::draw_list() const {
    return ImGui::GetWindowDrawList();
}

// ImGui returns to the arrow at the start of each pass, so this has to be called again for as long
// as the hand should show.
void set_pointing_hand_cursor() {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace vm::toolkit
