// The editor's window: building and tearing down its controls, showing parameter values in
// them, and sending the user's changes to the plug-in.
//
// Threads: open, close, idle and valueChanged run on the host's UI thread. setParameter
// comes after every parameter write, from whatever thread made it (host automation may use
// its own); there it only records the index and asks for an update, and the UI thread shows
// the value at its next idle. Writes made on the UI thread itself (the editor's own, program
// changes from the host's window) are shown at once.
#include "editor/seq_synth_editor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "engine/entry_number.h"
#include "editor/layout.h"
#include "engine/derive.h"
#include "plugin/vst2/seq_synth.h"

namespace layout = seqsynth::layout;

namespace {

constexpr int32_t kSliderTags[12] = {36, 37, 38, 39, 40, 41, 45, 46, 47, 42, 43, 44};
constexpr int32_t kFieldTags[6] = {33, 34, 35, 48, 55, 57};
constexpr int32_t kMenuTags[6] = {30, 31, 61, 32, 56, 60};
constexpr int32_t kSwitchTags[2] = {58, 59};

constexpr size_t kDisplayChars = 7;

template <size_t N>
int32_t slotOf(const int32_t (&tags)[N], int32_t tag) {
    for (size_t i = 0; i < N; ++i)
        if (tags[i] == tag) return static_cast<int32_t>(i);
    return -1;
}

// value with two decimals, as "%.2f" writes it in the C locale, whatever locale the host
// has set: a host's decimal comma would break every field.
std::string twoDecimals(double value) {
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ec == std::errc{} ? result.ptr : text);
}

std::string cutToDisplay(std::string text) {
    if (text.size() > kDisplayChars) text.resize(kDisplayChars);
    return text;
}

// The value's hundredths without leading zeros: "%.2f", then the digits after "0." read
// back as a whole number. Values whose two-decimal form does not start with "0." (0.995 and
// up, negatives) show their hundredths the same way: 1.00 shows 100, -0.05 shows -5.
std::string hundredthsText(float value) {
    const std::string fixed = twoDecimals(static_cast<double>(value));
    char text[64];
    const char* p = fixed.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    long long whole = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 12) {
        whole = whole * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 0 || digits >= 12 || p[0] != '.' || p[1] < '0' || p[1] > '9' || p[2] < '0' ||
        p[2] > '9')
        return cutToDisplay(fixed);  // nan, inf or huge: the two-decimal text as it is
    long long hundredths = whole * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    if (negative) hundredths = -hundredths;
    std::snprintf(text, sizeof text, "%lld", hundredths);
    return cutToDisplay(text);
}

// "%3.2f", "%2.2f" and "%1.2f" alike: their widths are below any two-decimal text's length.
std::string scaledText(float value, double scale) {
    return cutToDisplay(twoDecimals(static_cast<double>(value) * scale));
}

// The largest selectable index i <= last with i / divisor - tolerance <= value; the menu keeps
// its entry when none qualifies, and refuses separators and missing indexes itself.
void menuRule(COptionMenu* menu, float value, float divisor, float tolerance, int32_t last) {
    const double v = static_cast<double>(value);
    const double d = static_cast<double>(divisor);
    const double t = static_cast<double>(tolerance);
    for (int32_t i = 0; i <= last; ++i)
        if (static_cast<double>(i) / d - t <= v) menu->setCurrent(i);
}

float quotient(double number, double divisor) {
    return static_cast<float>(number / divisor);
}

// The bytes an entry field's text is read from: 11 characters and the zero.
constexpr size_t kEntryTextBytes = 12;

// The entry field's number scaled into a parameter value, within [low, 0.99].
float fieldValue(const CTextEdit* field, double divisor, float low) {
    char text[CTextEdit::kMaxTextBytes + 1];
    field->getText(text);
    text[kEntryTextBytes - 1] = 0;  // only what fits the 12 bytes counts
    float number = 0.0f;
    if (!readEntryNumber(text, number)) return low;
    const float value = quotient(static_cast<double>(number), divisor);
    if (value >= 1.0f) return 0.99f;
    if (value < 0.0f) return low;
    return value;
}

}  // namespace

SeqSynthEditor::SeqSynthEditor(SeqSynth* synth)
    : AEffGUIEditor(synth), synth_(synth), fileSelector_(synth) {
    // The system's dialog is modal: while it is up the window is still drawn, with the
    // writes other threads made meanwhile.
    fileSelector_.setWaiting([this] {
        if (!frame_) return;
        onIdle();
        frame_->keepDrawn(updateFlag_.exchange(false, std::memory_order_acq_rel));
    });
    background_ = new CBitmap(layout::kBackgroundPicture);
    // The host may ask before any window exists, and the answer must never depend on X or on
    // the picture: without it the window keeps its designed size.
    const bool sized = background_->isLoaded();
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = static_cast<int16_t>(sized ? background_->getHeight() : layout::kWindowHeight);
    rect_.right = static_cast<int16_t>(sized ? background_->getWidth() : layout::kWindowWidth);
}

SeqSynthEditor::~SeqSynthEditor() {
    // A host may destroy the plug-in with the window still open.
    if (frame_) close();
    background_->forget();
    background_ = nullptr;
}

CBitmap* SeqSynthEditor::picture(int32_t id) const {
    const int32_t slot = id - layout::kFirstPicture;
    return slot >= 0 && slot < layout::kPictureCount ? pictures_[slot] : nullptr;
}

bool SeqSynthEditor::open(void* parentWindow) {
    if (frame_) close();  // a second open without close: start over
    AEffGUIEditor::open(parentWindow);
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
    return true;
}

void SeqSynthEditor::createControls() {
    for (const layout::ControlRow& row : layout::kControls) {
        CControl* control = nullptr;
        switch (row.kind) {
        case layout::Kind::kField: {
            auto* field = new CTextEdit(row.rect, this, row.tag, "", nullptr, 0);
            if (row.tag < 20)
                noteFields_[row.tag] = field;
            else if (row.tag >= 49 && row.tag <= 54)
                arpeggioFields_[row.tag - 49] = field;
            else
                fields_[slotOf(kFieldTags, row.tag)] = field;
            control = field;
            break;
        }
        case layout::Kind::kMenu: {
            auto* menu = new COptionMenu(row.rect, this, row.tag, nullptr, nullptr, 0);
            for (const char* entry : layout::entries(row.entries)) menu->addEntry(entry);
            if (row.tag >= 20 && row.tag <= 29)
                operatorMenus_[row.tag - 20] = menu;
            else
                menus_[slotOf(kMenuTags, row.tag)] = menu;
            control = menu;
            break;
        }
        case layout::Kind::kSwitch: {
            auto* button = new COnOffButton(row.rect, this, row.tag, picture(row.picture));
            switches_[slotOf(kSwitchTags, row.tag)] = button;
            control = button;
            break;
        }
        case layout::Kind::kSlider: {
            auto* slider = new CHorizontalSlider(row.rect, this, row.tag, row.minX, row.maxX,
                                                 picture(layout::kHandlePicture),
                                                 picture(row.picture), CPoint{0, 0}, kRight);
            sliders_[slotOf(kSliderTags, row.tag)] = slider;
            slider->setOffsetHandle(CPoint{0, 1});
            slider->setValue(effect_->getParameter(row.tag));
            frame_->addView(slider);
            continue;
        }
        case layout::Kind::kKick:
            resetButton_ = new CKickButton(row.rect, this, row.tag, layout::kResetFrameHeight,
                                           picture(row.picture), CPoint{0, 0});
            frame_->addView(resetButton_);
            continue;
        }
        // The display reads the plug-in's current value itself.
        setParameter(row.tag, 0.0f);
        frame_->addView(control);
        if (row.tag == 61) waveIndex_ = 0;
    }
}

void SeqSynthEditor::close() {
    windowOpen_.store(false, std::memory_order_release);
    delete frame_;
    frame_ = nullptr;
    std::memset(sliders_, 0, sizeof sliders_);
    std::memset(noteFields_, 0, sizeof noteFields_);
    std::memset(fields_, 0, sizeof fields_);
    std::memset(arpeggioFields_, 0, sizeof arpeggioFields_);
    std::memset(operatorMenus_, 0, sizeof operatorMenus_);
    std::memset(menus_, 0, sizeof menus_);
    std::memset(switches_, 0, sizeof switches_);
    resetButton_ = nullptr;
    releasePictures();
}

void SeqSynthEditor::releasePictures() {
    for (CBitmap*& slot : pictures_) {
        if (slot) slot->forget();
        slot = nullptr;
    }
}

void SeqSynthEditor::setParameter(int32_t index, float value) {
    (void)value;  // the display shows what the plug-in stored, read back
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
}

void SeqSynthEditor::display(int32_t index) {
    if (!frame_ || index < 0 || index >= kParameterCount) return;
    const float v = effect_->getParameter(index);
    auto show = [](CTextEdit* field, const std::string& text) {
        if (field) field->setText(text.c_str());
    };
    if (index < 20) {
        show(noteFields_[index], hundredthsText(v));
    } else if (index < 30) {
        if (COptionMenu* menu = operatorMenus_[index - 20])
            menuRule(menu, seqsynth::foldCombValue(v), 100.0f, 0.001f, 19);
    } else if (index <= 32 || index == 56 || index == 60 || index == 61) {
        COptionMenu* menu = menus_[slotOf(kMenuTags, index)];
        if (!menu) return;
        if (index <= 32)
            menuRule(menu, v, 10.0f, 0.01f, 9);
        else if (index == 61)
            menuRule(menu, v, 100.0f, 0.001f, menu->getNbEntries() - 1);
        else
            menuRule(menu, v, 10.0f, 0.01f, 5);
    } else if (index <= 35 || index == 55) {
        show(fields_[slotOf(kFieldTags, index)], hundredthsText(v));
    } else if (index <= 47) {
        if (CHorizontalSlider* slider = sliders_[slotOf(kSliderTags, index)]) slider->setValue(v);
    } else if (index == 48) {
        show(fields_[slotOf(kFieldTags, 48)], scaledText(v, 1000.0));
    } else if (index <= 54) {
        show(arpeggioFields_[index - 49], scaledText(v, 20.0));
    } else if (index == 57) {
        show(fields_[slotOf(kFieldTags, 57)], scaledText(v, 5.0));
    } else if (index == 58 || index == 59) {
        if (COnOffButton* button = switches_[index - 58]) button->setValue(v);
    }
}

void SeqSynthEditor::valueChanged(CDrawContext* context, CControl* control) {
    if (!control || !effectX_) return;
    const int32_t tag = control->getTag();
    float value = control->getValue();  // sliders, switches, the reset button's state
    if (tag < 20 || tag == 33 || tag == 34 || tag == 35 || tag == 55) {
        value = fieldValue(static_cast<CTextEdit*>(control), 100.0, 0.0f);
    } else if (tag == 48) {
        value = fieldValue(static_cast<CTextEdit*>(control), 1000.0, 0.001f);
    } else if (tag >= 49 && tag <= 54) {
        value = fieldValue(static_cast<CTextEdit*>(control), 20.0, 0.0f);
    } else if (tag == 57) {
        value = fieldValue(static_cast<CTextEdit*>(control), 5.0, 0.0f);
    } else if (tag >= 20 && tag <= 29) {
        value = quotient(static_cast<COptionMenu*>(control)->getCurrent(), 100.0);
    } else if (tag == 30 || tag == 31 || tag == 32 || tag == 56 || tag == 60) {
        value = quotient(static_cast<COptionMenu*>(control)->getCurrent(), 10.0);
    } else if (tag == 61) {
        value = waveMenuChanged(context, static_cast<COptionMenu*>(control));
    } else if (!((tag >= 36 && tag <= 47) || tag == 58 || tag == 59 || tag == layout::kResetTag)) {
        return;  // no control of ours carries another tag
    }
    effectX_->setParameterAutomated(tag, value);
    control->update(context);
}

float SeqSynthEditor::waveMenuChanged(CDrawContext* context, COptionMenu* menu) {
    const int32_t entry = menu->getCurrent();
    float value = quotient(entry, 100.0);
    if (entry == layout::kWaveFileEntry) {
        const std::string path = chooseWaveFile();
        if (path.size() > 1) {
            loadWave(path.c_str());
            // A full menu keeps its entries; the value is then the last entry's, still a
            // file's, so the table just loaded stays.
            menu->addEntry(path.c_str());
            const int32_t added = menu->getNbEntries() - 1;
            value = quotient(added, 100.0);
            effectX_->setParameterAutomated(61, value);
            menu->update(context);
            waveIndex_ = added;
        } else {
            value = quotient(waveIndex_, 100.0);
        }
    } else if (entry < layout::kWaveBuiltInCount) {
        waveIndex_ = entry;
    } else if (entry >= layout::kWaveFirstLoadedEntry) {
        char path[COptionMenu::kMaxEntryBytes + 1] = {};
        if (menu->getEntry(entry, path)) loadWave(path);
        waveIndex_ = entry;
    }
    return value;
}

std::string SeqSynthEditor::chooseWaveFile() {
    constexpr int32_t kReturnPathBytes = 255;
    char returnPath[kReturnPathBytes] = {};
    char initialPath[1] = {};
    vst2::VstFileType type{};
    std::strcpy(type.name, "PCM Files");
    std::strcpy(type.macType, "aiff");
    std::strcpy(type.dosType, "wav");
    std::strcpy(type.unixType, "wav");
    std::strcpy(type.mimeType1, "audio/x-wav");
    std::strcpy(type.mimeType2, "wav");
    vst2::VstFileSelect request{};  // every field not named here stays zero
    request.command = vst2::kVstFileLoad;
    request.type = vst2::kVstFileType;
    request.nbFileTypes = 1;
    request.fileTypes = &type;
    std::strcpy(request.title, "Choose a sound file...");
    request.initialPath = initialPath;
    request.returnPath = returnPath;
    request.sizeReturnPath = kReturnPathBytes;

    fileSelector_.run(&request);
    if (fileSelector_.dialogMissing() && frame_)
        showNotice(std::make_unique<CNoticeView>(std::string(kNoDialogMessage), frame_->getRect(),
                                                 kNoDialogNoticeTime));
    // Read through the record, whatever buffer it points to now; a path without its zero
    // within the buffer's size was cut short and names no file of ours.
    const char* chosen = request.returnPath;
    if (!chosen) return {};
    const size_t length = strnlen(chosen, kReturnPathBytes);
    if (length >= static_cast<size_t>(kReturnPathBytes)) return {};
    return std::string(chosen, length);
}

void SeqSynthEditor::loadWave(const char* path) {
    synth_->loadWaveFile(path);
    synth_->reDeriveAndReset();
    if (synth_->lastWaveOutcome() != seqsynth::WavOutcome::kLoaded && frame_)
        showNotice(std::make_unique<CNoticeView>(picture(layout::kBadFilePicture),
                                                 frame_->getRect(), kBadFileNoticeTime));
}

void SeqSynthEditor::showNotice(std::unique_ptr<CNoticeView> notice) {
    frame_->showNotice(std::move(notice));
    // Drawn in the pass that follows this action, or at the next idle.
    postUpdate();
}
