// Reading and writing the user's zoom setting.
#include "editor/gui/zoom_setting.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

#include "editor/gui/scale.h"

namespace gui {
namespace {

constexpr int32_t kLowestZoom = 100;
constexpr int32_t kHighestZoom = 300;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string zoomSettingPath() {
    std::filesystem::path folder = environment("XDG_CONFIG_HOME");
    // A relative value is to be ignored.
    if (folder.empty() || !folder.is_absolute()) {
        const std::string home = environment("HOME");
        if (home.empty()) return {};
        folder = std::filesystem::path(home) / ".config";
    }
    return (folder / "seqsynth" / "editor.conf").string();
}

int32_t loadZoom() {
    const std::string path = zoomSettingPath();
    if (path.empty()) return kZoomAutomatic;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "zoom=";
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        const char* first = line.data() + kKey.size();
        const char* last = line.data() + line.size();
        int32_t percent = 0;
        const auto [end, error] = std::from_chars(first, last, percent);
        if (error == std::errc() && end == last && percent >= kLowestZoom && percent <= kHighestZoom)
            return percent;
        return kZoomAutomatic;  // "auto", or a value this version does not know
    }
    return kZoomAutomatic;
}

bool saveZoom(int32_t percent) {
    if (percent != kZoomAutomatic && (percent < kLowestZoom || percent > kHighestZoom)) return false;
    const std::string path = zoomSettingPath();
    if (path.empty()) return false;
    const std::filesystem::path file(path);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;
    // A whole new file put in place at once: another instance reading meanwhile sees the old
    // one or the new one, never half of one.
    std::filesystem::path temporary = file;
    temporary += ".new" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (percent == kZoomAutomatic)
            out << "zoom=auto\n";
        else
            out << "zoom=" << percent << "\n";
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace gui
