// The frame: the window's root. It owns the platform window, the back buffer drawing and
// every control, routes events to them and draws only when the editor's idle asks it to. It is
// the seam between layout and device pixels: events come in and invalidations go out through
// its scale, and its drawing contexts draw at that scale.
#pragma once

#include <memory>
#include <vector>

#include "editor/gui/control.h"
#include "editor/gui/geometry.h"
#include "editor/gui/notice.h"
#include "editor/gui/platform.h"
#include "editor/gui/scale.h"

class CBitmap;
class CDrawContext;
class CGuiEditor;
class COptionMenu;

// A view laid over the controls that takes every event while it is up (the pop-up list).
class CModalView {
public:
    virtual ~CModalView() = default;
    virtual CRect getRect() const = 0;
    virtual void draw(CDrawContext* context) = 0;
    virtual void onMouseDown(CDrawContext* context, CPoint where, int32_t button) = 0;
    virtual void onMouseMoved(CDrawContext* context, CPoint where) = 0;
    virtual void onMouseUp(CDrawContext* context, CPoint where) = 0;
    virtual void onKeyDown(CDrawContext* context, const gui::Event& event) = 0;
};

// What the editor lays over the controls of its own accord (a tooltip): it hears where the
// pointer rests and is drawn above the controls, under pop-ups and notices. It takes no events.
class COverlay {
public:
    virtual ~COverlay() = default;
    // The pointer moved to where with no button held and no pop-up up.
    virtual void pointerMoved(CPoint where) = 0;
    // The pointer left the window or a button went down: the spot it rested on is stale.
    virtual void pointerGone() = 0;
    // Where it draws; empty while there is nothing to show.
    virtual CRect getRect() const = 0;
    virtual void draw(CDrawContext* context) = 0;
};

class CFrame {
public:
    // Creates the child window of parentWindow through platform, at 1 ×. Check isOpen():
    // without a window system the frame exists but has no window.
    CFrame(const CRect& size, void* parentWindow, gui::Platform& platform);
    // The same through the editor's platform at the editor's scale; the editor hears of
    // right-clicks on the background and of the frame's end.
    CFrame(const CRect& size, void* parentWindow, CGuiEditor* editor);
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    bool isOpen() const { return window_ != nullptr; }
    // In layout pixels, at every scale.
    const CRect& getRect() const { return size_; }
    gui::PlatformWindow* getWindow() const { return window_.get(); }

    const gui::Scale& scale() const { return scale_; }
    // The window takes the size of the layout at scale and is drawn anew at the next draw;
    // false, keeping the old scale, when the platform cannot resize it.
    bool setScale(gui::Scale scale);
    // A menu that is none of the views (the background's): the frame keeps it and pops its
    // list up at where, in layout pixels, as a click on a menu control would.
    void popUpMenu(std::unique_ptr<COptionMenu> menu, CDrawContext* context, CPoint where);
    COptionMenu* getPopUpMenu() const { return menu_.get(); }

    // Takes a reference on the picture.
    void setBackground(CBitmap* background);
    // The frame owns the control from now on.
    void addView(CControl* control);
    const std::vector<CControl*>& getViews() const { return views_; }

    // UI thread, from the editor's idle: reads the platform's events and dispatches them.
    void pumpEvents();
    // event as the platform gives it, in device pixels.
    void handleEvent(const gui::Event& event);
    // UI thread, from the editor's idle: the first call paints everything, later calls
    // the changed controls when redrawChanged is set.
    void draw(bool redrawChanged);

    // Background, the controls in area and the modal view, clipped to area.
    void redrawRect(CDrawContext* context, const CRect& area);

    // The control holding the keyboard (an entry field being edited), or null.
    void setFocusControl(CControl* control);
    CControl* getFocusControl() const { return focus_; }

    // Shows view over the controls, taking every event until closeModalView.
    void openModalView(std::unique_ptr<CModalView> view);
    // Safe to call from the view's own event handler.
    void closeModalView(CDrawContext* context);
    CModalView* getModalView() const { return modal_.get(); }

    // Lays notice over everything until its time is up (checked at every draw) or a click
    // lands on it; replaces a notice already shown. Drawn with the next pass.
    void showNotice(std::unique_ptr<CNoticeView> notice);
    void removeNotice();
    CNoticeView* getNotice() const { return notice_.get(); }

    // Not owned; null for none. The overlay asks for its old and new places to be drawn again
    // through invalidRect when it changes.
    void setOverlay(COverlay* overlay) { overlay_ = overlay; }
    COverlay* getOverlay() const { return overlay_; }
    // Area is drawn again with the next pass.
    void invalidRect(const CRect& area) { uncovered_ = uncovered_.united(area); }

    // UI thread, while a modal dialog of the system's keeps the editor's action from returning:
    // the window is kept drawn (exposures, changed controls, notices), and pointer and key
    // events are dropped, as any modal dialog's owner window does.
    void keepDrawn(bool redrawChanged);

private:
    void drawChanged(CDrawContext* context);
    void finishPass(CDrawContext* context);
    CControl* controlAt(CPoint where) const;

    CRect size_;
    gui::Scale scale_;
    CGuiEditor* editor_ = nullptr;
    std::unique_ptr<gui::PlatformWindow> window_;
    std::unique_ptr<COptionMenu> menu_;
    CBitmap* background_ = nullptr;
    std::vector<CControl*> views_;
    CControl* mouseControl_ = nullptr;
    CControl* focus_ = nullptr;
    std::unique_ptr<CModalView> modal_;
    std::unique_ptr<CModalView> retired_;
    std::unique_ptr<CNoticeView> notice_;
    COverlay* overlay_ = nullptr;
    CRect uncovered_;  // where a notice appeared or went: drawn with the next pass
    bool painted_ = false;
};
