// A pop-up menu: shows its current entry; a click lays the list of entries over the window.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "editor/gui/control.h"
#include "editor/gui/draw_context.h"

class COptionMenu : public CControl {
public:
    static constexpr int32_t kMaxEntries = 1024;
    static constexpr size_t kMaxEntryBytes = 255;

    COptionMenu(const CRect& size, CControlListener* listener, int32_t tag,
                CBitmap* background = nullptr, CBitmap* hover = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    // Appends an entry, cut to kMaxEntryBytes; "-" is a separator. An entry that is not
    // selectable is a note: shown greyed, never chosen. False when full.
    bool addEntry(const char* text, bool selectable = true);
    int32_t getNbEntries() const { return static_cast<int32_t>(entries_.size()); }
    // Copies entry index into text (kMaxEntryBytes + 1 bytes); false for a missing index.
    bool getEntry(int32_t index, char* text) const;
    const std::string& entry(int32_t index) const { return entries_[static_cast<size_t>(index)]; }
    bool isSeparator(int32_t index) const;
    // An entry that can be chosen: neither a separator nor a note.
    bool isSelectable(int32_t index) const;
    int32_t getStyle() const { return style_; }
    // How the current entry fits the control. The default drops the front of a text too wide,
    // so a path keeps its file name; short names that differ only at the front want kCentre.
    void setTextAlign(TextAlign align);
    TextAlign getTextAlign() const { return align_; }

    // Indexes count separators and notes. setCurrent refuses those or a missing index and
    // keeps the current entry then; a new current entry marks the menu for redraw.
    int32_t getCurrent() const { return current_; }
    bool setCurrent(int32_t index);

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, int32_t button) override;

    // The list chose index: it becomes current, and the listener hears of it even when it
    // already was.
    void choose(CDrawContext* context, int32_t index);

private:
    std::vector<std::string> entries_;
    std::vector<bool> notes_;
    int32_t current_ = 0;
    CBitmap* hover_;
    int32_t style_;
    TextAlign align_ = TextAlign::kCentreKeepEnd;
};
