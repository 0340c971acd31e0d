// The editor's window: building and tearing down its controls, showing parameter values in
// them, and sending the user's changes to the plug-in.
//
// Threads: open, close, idle and valueChanged run on the host's UI thread. parameterChanged
// comes after every parameter write, from whatever thread made it (host automation may use
// its own); there it only records the index and asks for an update, and the UI thread shows
// the value at its next idle. Writes made on the UI thread itself (the editor's own, program
// changes from the host's window) are shown at once.
#include "editor/seq_synth_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/gui/platform.h"
#include "engine/parameters.h"

namespace layout = seqsynth::layout;
using seqsynth::EditorHost;

namespace {

// The frame a lit step wears: the light of a running sequencer.
constexpr CColor kLitColor{255, 200, 0};

template <class Control>
class StepControl final : public Control, public StepLight {
public:
    using Control::Control;
    void setLit(bool lit) override {
        if (lit == lit_) return;
        lit_ = lit;
        this->setDirty();
    }
    bool isLit() const override { return lit_; }
    void draw(CDrawContext* context) override {
        Control::draw(context);
        if (!lit_) return;
        // Two pixels thick, clear of the text's height.
        const CRect& r = this->getRect();
        context->strokeRect(r, kLitColor);
        context->strokeRect(CRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kLitColor);
    }

private:
    bool lit_ = false;
};

// A slider whose picture carries its label twice: a copy whose letters the handle covers in part
// is hidden under the picture's plain body, so the knob never leaves part of a word beside it.
class LabelledSlider final : public CHorizontalSlider {
public:
    LabelledSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t minPos,
                   int32_t maxPos, CBitmap* handle, CBitmap* background, layout::LabelCopies copies)
        : CHorizontalSlider(size, listener, tag, minPos, maxPos, handle, background, CPoint{0, 0}, kRight),
          copies_(copies) {}

protected:
    void drawBackground(CDrawContext* context) override {
        CHorizontalSlider::drawBackground(context);
        if (!background_) return;
        const CRect handle = handleRect();
        const CRect& r = getRect();
        const std::pair<int32_t, int32_t> copies[] = {{copies_.firstLeft, copies_.firstRight},
                                                       {copies_.secondLeft, copies_.secondRight}};
        for (const auto& [from, to] : copies) {
            const CRect copy{r.left + from, r.top, r.left + to, r.bottom};
            if (!copy.intersects(handle)) continue;
            // The body varies only from row to row: its label-free column, repeated; a column
            // more each side for the letters' edges in the pictures drawn for larger scales.
            for (int32_t x = copy.left - 1; x < copy.right + 1; ++x)
                context->drawBitmap(background_, CRect{x, r.top, x + 1, r.bottom}, CPoint{copies_.blank, 0});
        }
    }

private:
    layout::LabelCopies copies_;
};

// The play settings' controls say what they set ("Clock: Own") where the words fit beside the
// value, the value alone where they do not; the picture has no label for them.
std::string captioned(int32_t tag, const std::string& value, CDrawContext* context, const CRect& rect) {
    const seqsynth::ParamDescription* description = seqsynth::describeParameter(tag);
    if (!description) return value;
    std::string text = std::string(description->title) + ": " + value;
    return context->textWidth(text) <= rect.width() - 4 ? text : value;
}

class CaptionedMenu final : public COptionMenu {
public:
    CaptionedMenu(const CRect& size, CControlListener* listener, int32_t tag)
        : COptionMenu(size, listener, tag, nullptr, nullptr, 0) {}
    void draw(CDrawContext* context) override {
        context->fillRect(getRect(), kBlackCColor);
        if (getCurrent() < 0 || getCurrent() >= getNbEntries()) return;
        context->drawString(captioned(getTag(), entry(getCurrent()), context, getRect()), getRect(),
                            kWhiteCColor, TextAlign::kCentre);
    }
};

class CaptionedField final : public CTextEdit {
public:
    CaptionedField(const CRect& size, CControlListener* listener, int32_t tag)
        : CTextEdit(size, listener, tag, "", nullptr, 0) {}
    void draw(CDrawContext* context) override {
        if (isEditing()) return CTextEdit::draw(context);  // the number alone while typed
        context->fillRect(getRect(), kBlackCColor);
        context->drawString(captioned(getTag(), text(), context, getRect()), getRect(), kWhiteCColor,
                            TextAlign::kCentre);
    }
};

// The sequencer (0 A, 1 B, 2 C) and step whose note or operator tag holds, or -1.
int32_t sequencerOf(int32_t tag) {
    if (tag >= seqsynth::kParamNoteA0 && tag < seqsynth::kParamNoteA0 + seqsynth::kNumSteps) return 0;
    if (tag >= seqsynth::kParamNoteB0 && tag < seqsynth::kParamNoteB0 + seqsynth::kNumSteps) return 1;
    if (tag >= seqsynth::kParamComb0 && tag < seqsynth::kParamComb0 + seqsynth::kNumSteps) return 2;
    return -1;
}
constexpr int32_t kFirstStepTag[seqsynth::kNumSequencers] = {seqsynth::kParamNoteA0, seqsynth::kParamNoteB0,
                                                              seqsynth::kParamComb0};

// Loaded files' entries continue the shapes' numbering: entry n sends n / 100.
float waveEntryValue(int32_t entry) {
    return seqsynth::menuEntryValue(seqsynth::kParamSeqBType, entry);
}


}  // namespace

SeqSynthEditor::SeqSynthEditor(EditorHost& host)
    : CGuiEditor(layout::kWindowWidth, layout::kWindowHeight), host_(host) {}

SeqSynthEditor::~SeqSynthEditor() {
    // A host may destroy the plug-in with the window still open.
    if (frame_) close();
    if (background_) background_->forget();
    background_ = nullptr;
}

CBitmap* SeqSynthEditor::picture(int32_t id) const {
    const int32_t slot = id - layout::kFirstPicture;
    return slot >= 0 && slot < layout::kPictureCount ? pictures_[slot] : nullptr;
}

bool SeqSynthEditor::open(void* parentWindow) {
    if (frame_) close();  // a second open without close: start over
    CGuiEditor::open(parentWindow);
    if (!background_) background_ = new CBitmap(layout::kBackgroundPicture);
    for (int32_t id : layout::kPictureLoadOrder) {
        CBitmap*& slot = pictures_[id - layout::kFirstPicture];
        if (!slot) slot = new CBitmap(id);
    }
    auto* frame = new CFrame(CRect{0, 0, layout::kWindowWidth, layout::kWindowHeight},
                             parentWindow, this);
    if (!frame->isOpen()) {
        delete frame;
        releasePictures();
        return false;
    }
    frame->setBackground(background_);
    for (auto& pending : pending_) pending.store(false, std::memory_order_relaxed);
    uiThread_.store(std::this_thread::get_id());
    frame_ = frame;
    windowOpen_.store(true, std::memory_order_release);
    createControls();
    tooltip_ = std::make_unique<Tooltip>(
        *frame_, [this](const CControl& control) { return tooltipText(control); },
        [this] { return now_(); });
    return true;
}

void SeqSynthEditor::createControls() {
    for (const layout::ControlRow& row : layout::kControls) createControl(row);
    if (host_.offersPlaySettings())
        for (const layout::ControlRow& row : layout::kPlaySettingControls) createControl(row);
}

void SeqSynthEditor::createControl(const layout::ControlRow& row) {
    CControl* control = nullptr;
    const int32_t sequencer = sequencerOf(row.tag);
    switch (row.kind) {
    case layout::Kind::kField:
        if (seqsynth::isPlaySetting(row.tag)) {
            control = new CaptionedField(row.rect, this, row.tag);
        } else if (sequencer >= 0) {
            auto* field = new StepControl<CTextEdit>(row.rect, this, row.tag, "", nullptr, 0);
            stepLights_[sequencer][row.tag - kFirstStepTag[sequencer]] = field;
            control = field;
        } else {
            control = new CTextEdit(row.rect, this, row.tag, "", nullptr, 0);
        }
        break;
    case layout::Kind::kMenu: {
        COptionMenu* menu = nullptr;
        if (seqsynth::isPlaySetting(row.tag)) {
            menu = new CaptionedMenu(row.rect, this, row.tag);
        } else if (sequencer >= 0) {
            auto* cell = new StepControl<COptionMenu>(row.rect, this, row.tag, nullptr, nullptr, 0);
            stepLights_[sequencer][row.tag - kFirstStepTag[sequencer]] = cell;
            menu = cell;
        } else {
            menu = new COptionMenu(row.rect, this, row.tag, nullptr, nullptr, 0);
        }
        for (std::string_view entry : layout::menuEntries(row.tag))
            menu->addEntry(std::string(entry).c_str());
        // Only the wave menu holds paths, whose end matters; every other entry is a short
        // name shown whole (operators differ at their front: "-?A&&B", "A&&B").
        if (row.tag != seqsynth::kParamSeqBType) menu->setTextAlign(TextAlign::kCentre);
        control = menu;
        break;
    }
    case layout::Kind::kSwitch:
        control = new COnOffButton(row.rect, this, row.tag, picture(row.picture));
        break;
    case layout::Kind::kSlider: {
        CHorizontalSlider* slider = nullptr;
        if (const std::optional<layout::LabelCopies> copies = layout::labelCopies(row.picture))
            slider = new LabelledSlider(row.rect, this, row.tag, row.minX, row.maxX,
                                        picture(layout::kHandlePicture), picture(row.picture), *copies);
        else
            slider = new CHorizontalSlider(row.rect, this, row.tag, row.minX, row.maxX,
                                           picture(layout::kHandlePicture), picture(row.picture),
                                           CPoint{0, 0}, kRight);
        slider->setOffsetHandle(CPoint{0, 1});
        control = slider;
        break;
    }
    case layout::Kind::kKick:
        frame_->addView(new CKickButton(row.rect, this, row.tag, layout::kResetFrameHeight,
                                        picture(row.picture), CPoint{0, 0}));
        return;
    }
    frame_->addView(control);
    controls_[row.tag] = control;
    rows_[row.tag] = &row;
    display(row.tag);
    if (row.tag == seqsynth::kParamSeqBType) waveIndex_ = 0;
}

void SeqSynthEditor::close() {
    windowOpen_.store(false, std::memory_order_release);
    tooltip_.reset();
    delete frame_;
    frame_ = nullptr;
    std::memset(controls_, 0, sizeof controls_);
    std::memset(rows_, 0, sizeof rows_);
    std::memset(stepLights_, 0, sizeof stepLights_);
    for (int32_t& step : litStep_) step = -1;
    heardSamples_.reset();
    movedAt_.reset();
    releasePictures();
}

void SeqSynthEditor::releasePictures() {
    for (CBitmap*& slot : pictures_) {
        if (slot) slot->forget();
        slot = nullptr;
    }
}

void SeqSynthEditor::parameterChanged(int32_t index) {
    if (!windowOpen_.load(std::memory_order_acquire)) return;
    if (std::this_thread::get_id() == uiThread_.load()) {
        display(index);
    } else if (index >= 0 && index < kParameterCount) {
        pending_[index].store(true, std::memory_order_release);
    }
    postUpdate();
}

void SeqSynthEditor::onIdle() {
    for (int32_t index = 0; index < kParameterCount; ++index)
        if (pending_[index].exchange(false, std::memory_order_acq_rel)) display(index);
    followPlayPosition();
    if (tooltip_) tooltip_->idle();
}

void SeqSynthEditor::followPlayPosition() {
    if (!frame_) return;
    const std::optional<seqsynth::PlayPosition> position = host_.playPosition();
    const Tooltip::Clock::time_point now = now_();
    // Playing: the position moved lately. A window opened on a stopped plug-in, or a host that
    // cannot tell, lights nothing.
    if (position) {
        if (heardSamples_ && *heardSamples_ != position->samples) movedAt_ = now;
        heardSamples_ = position->samples;
    }
    const bool playing = position && movedAt_ && now - *movedAt_ < kStillTime;
    for (int32_t x = 0; x < seqsynth::kNumSequencers; ++x) {
        int32_t step = playing ? position->step[x] : -1;
        if (step < 0 || step >= seqsynth::kNumSteps) step = -1;
        if (step == litStep_[x]) continue;
        if (litStep_[x] >= 0) stepLights_[x][litStep_[x]]->setLit(false);
        if (step >= 0) stepLights_[x][step]->setLit(true);
        litStep_[x] = step;
        postUpdate();
    }
}

std::string SeqSynthEditor::tooltipText(const CControl& control) const {
    const int32_t tag = control.getTag();
    const seqsynth::ParamDescription* description = seqsynth::describeParameter(tag);
    if (!description) return {};
    std::string text(description->title);
    const bool stored = tag >= 0 && tag < kParameterCount && rows_[tag];
    if (!stored) return text;  // the reset button: a command, no value
    std::string value;
    switch (rows_[tag]->kind) {
    case layout::Kind::kField:
        value = static_cast<const CTextEdit&>(control).text();
        break;
    case layout::Kind::kMenu: {
        const auto& menu = static_cast<const COptionMenu&>(control);
        value = menu.entry(menu.getCurrent());
        break;
    }
    case layout::Kind::kSwitch:
        value = layout::switchWord(tag, control.getValue());
        break;
    case layout::Kind::kSlider: {
        char number[16];
        std::snprintf(number, sizeof number, "%.2f", static_cast<double>(control.getValue()));
        value = number;
        break;
    }
    case layout::Kind::kKick:
        break;
    }
    return value.empty() ? text : text + ": " + value;
}

void SeqSynthEditor::display(int32_t index) {
    if (!frame_ || index < 0 || index >= kParameterCount || !controls_[index]) return;
    CControl* control = controls_[index];
    const float v = host_.parameter(index);
    switch (rows_[index]->kind) {
    case layout::Kind::kField:
        static_cast<CTextEdit*>(control)->setText(seqsynth::displayText(index, v).c_str());
        break;
    case layout::Kind::kMenu: {
        auto* menu = static_cast<COptionMenu*>(control);
        // A file plays: its own entry, even in a window opened after it was loaded; where the
        // host cannot say which, File... rather than a shape (0.1 reaches no file entry).
        const bool playsFile = index == seqsynth::kParamSeqBType &&
                               seqsynth::toEditor(index, v) == seqsynth::kLoadedWaveEntry;
        if (playsFile) {
            if (const std::string file = host_.playingWaveFile(); !file.empty()) {
                menu->setCurrent(waveFileEntry(menu, file));
                break;
            }
        }
        showEntry(menu, index, v);
        if (playsFile && menu->getCurrent() < layout::kWaveBuiltInCount)
            menu->setCurrent(layout::kWaveFileEntry);
        break;
    }
    case layout::Kind::kSlider:
    case layout::Kind::kSwitch:
        control->setValue(v);
        break;
    case layout::Kind::kKick:
        break;
    }
}

// The last entry the value reaches; the menu refuses separators and keeps its entry when
// none is reached. The wave menu's loaded files count as entries too.
void SeqSynthEditor::showEntry(COptionMenu* menu, int32_t index, float value) {
    for (int32_t entry = 0; entry < menu->getNbEntries(); ++entry)
        if (seqsynth::menuEntryReached(index, value, entry)) menu->setCurrent(entry);
}

void SeqSynthEditor::valueChanged(CDrawContext* context, CControl* control) {
    if (!control) return;
    const int32_t tag = control->getTag();
    const seqsynth::ParamDescription* description = seqsynth::describeParameter(tag);
    if (!description) return;  // no control of ours carries another tag
    const bool stored = tag >= 0 && tag < kParameterCount && rows_[tag];
    const layout::Kind kind = stored ? rows_[tag]->kind : layout::Kind::kKick;
    float value = 0.0f;
    if (tag == seqsynth::kParamSeqBType) {
        value = waveMenuChanged(context, static_cast<COptionMenu*>(control));
    } else if (kind == layout::Kind::kField) {
        // A text that holds no number ("abc", "", "nan") is a slip, not a wish for the
        // field's floor: the field goes back to the value it had and nothing is sent.
        const std::optional<float> typed =
            seqsynth::storedFromText(tag, static_cast<CTextEdit*>(control)->text());
        if (!typed) {
            display(tag);
            control->update(context);
            return;
        }
        value = *typed;
    } else if (kind == layout::Kind::kMenu) {
        value = seqsynth::toStored(tag, static_cast<COptionMenu*>(control)->getCurrent());
    } else {
        // Sliders, switches and the reset button: their own value.
        value = seqsynth::toStored(tag, control->getValue());
    }
    host_.performEdit(tag, value);
    control->update(context);
}

float SeqSynthEditor::waveMenuChanged(CDrawContext* context, COptionMenu* menu) {
    const int32_t entry = menu->getCurrent();
    if (entry == layout::kWaveFileEntry) {
        const std::string path = chooseWaveFile();
        if (path.size() <= 1) return waveEntryValue(waveIndex_);
        loadWave(path);
        // A full menu keeps its entries; the value is then the last entry's, still a
        // file's, so the table just loaded stays.
        menu->addEntry(path.c_str());
        const int32_t added = menu->getNbEntries() - 1;
        const float value = waveEntryValue(added);
        host_.performEdit(seqsynth::kParamSeqBType, value);
        menu->update(context);
        waveIndex_ = added;
        return value;
    }
    if (entry < layout::kWaveBuiltInCount) {
        waveIndex_ = entry;
        return seqsynth::toStored(seqsynth::kParamSeqBType, entry);
    }
    if (entry >= layout::kWaveFirstLoadedEntry) {
        loadWave(menu->entry(entry));
        waveIndex_ = entry;
    }
    return waveEntryValue(entry);
}

std::string SeqSynthEditor::chooseWaveFile() {
    std::string path;
    switch (host_.chooseWaveFile(path, kPathLimit)) {
    case EditorHost::FileChoice::kChosen:
        return path.size() < kPathLimit ? path : std::string();
    case EditorHost::FileChoice::kCancelled:
        return {};
    case EditorHost::FileChoice::kNotOffered:
        break;
    }
    const gui::FileRequest request{"Choose a sound file...", {{"PCM Files", "wav"}}, "", kPathLimit};
    // The system's dialog is modal: while it is up the window is still drawn, with the
    // writes other threads made meanwhile.
    const gui::DialogResult result = gui::runDesktopFileDialog(request, path, [this] {
        if (!frame_) return;
        onIdle();
        frame_->keepDrawn(updateFlag_.exchange(false, std::memory_order_acq_rel));
    });
    if (result == gui::DialogResult::kNoProgram && frame_)
        showNotice(std::make_unique<CNoticeView>(std::string(kNoDialogMessage), frame_->getRect(),
                                                 kNoDialogNoticeTime));
    return result == gui::DialogResult::kChosen ? path : std::string();
}

void SeqSynthEditor::loadWave(const std::string& path) {
    if (const std::optional<seqsynth::WaveLoad> load = host_.loadWaveFile(path)) waveLoaded(*load);
}

void SeqSynthEditor::waveLoaded(const seqsynth::WaveLoad& load) {
    if (load.outcome == seqsynth::WavOutcome::kLoaded || !frame_) return;
    CBitmap* fileBad = picture(layout::kBadFilePicture);
    showNotice(load.reason.empty()
                   ? std::make_unique<CNoticeView>(fileBad, frame_->getRect(), kBadFileNoticeTime)
                   : std::make_unique<CNoticeView>(fileBad, load.reason, frame_->getRect(),
                                                   kBadFileNoticeTime));
}

float SeqSynthEditor::listWaveFile(const std::string& path) {
    auto* menu = static_cast<COptionMenu*>(controls_[seqsynth::kParamSeqBType]);
    if (!menu || path.empty()) return seqsynth::toStored(seqsynth::kParamSeqBType, seqsynth::kLoadedWaveEntry);
    return waveEntryValue(waveFileEntry(menu, path));
}

int32_t SeqSynthEditor::waveFileEntry(COptionMenu* menu, const std::string& path) {
    // The latest: the one File... just added, if it did.
    const std::string shown = path.substr(0, COptionMenu::kMaxEntryBytes);
    int32_t entry = menu->getNbEntries() - 1;
    while (entry >= layout::kWaveFirstLoadedEntry && menu->entry(entry) != shown) --entry;
    if (entry >= layout::kWaveFirstLoadedEntry) return entry;
    menu->addEntry(path.c_str());  // a full menu keeps its entries: the last one then
    return menu->getNbEntries() - 1;
}

void SeqSynthEditor::showNotice(std::unique_ptr<CNoticeView> notice) {
    frame_->showNotice(std::move(notice));
    // Drawn in the pass that follows this action, or at the next idle.
    postUpdate();
}
