// The user's zoom, kept per user for every later window of every instance:
// $XDG_CONFIG_HOME/seqsynth/editor.conf, or ~/.config/seqsynth/editor.conf where XDG_CONFIG_HOME
// is unset, empty or not absolute. One line, "zoom=150" or "zoom=auto".
#pragma once

#include <cstdint>
#include <string>

namespace gui {

// The file's path; empty when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string zoomSettingPath();
// The kept zoom in percent (100..300), or kZoomAutomatic when none is kept or it does not read.
int32_t loadZoom();
// Keeps percent (kZoomAutomatic, or 100..300); false when it could not be written.
bool saveZoom(int32_t percent);

}  // namespace gui
