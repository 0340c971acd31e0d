// Writes the LV2 bundle's descriptions from the engine's own parameter table and the factory
// presets, so the ports a host reads and the parameters the plug-in applies cannot disagree.
//
//   seqsynth_lv2_ttl BUNDLE_DIR PRESETS_JSON MINOR MICRO
//
// writes BUNDLE_DIR/manifest.ttl, seqsynth.ttl, seqsynth_ui.ttl and presets.ttl.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parameters.h"
#include "plugin/lv2/uris.h"

namespace {

using seqsynth::ParamDescription;
using seqsynth::ParamKind;
namespace lv2 = seqsynth::lv2;

const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// Returns the text with its surrounding quotes. A quote or backslash inside gets a backslash
// before it, since it would otherwise end the literal or start an escape: 5" becomes "5\"".
std::string ttlString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The shortest decimal that reads back as the same double, always with a point (xsd:decimal).
std::string decimal(double value) {
    char buffer[64];
    // The fixed format rules out an exponent, which Turtle would read as xsd:double: 0.00001 stays
    // 0.00001 and does not become 1e-05.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // A whole number such as 5 arrives here as "5", which Turtle would type as xsd:integer, and
    // leaves as "5.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Menu entries that are separators show no choice.
bool isSeparator(std::string_view entry) {
    // Dashes and spaces in any mix count, so "---" and "- -" are separators while "-12 dB" is a
    // choice.
    return entry.empty() || entry.find_first_not_of("- ") == std::string_view::npos;
}

// Gives a bare predicate and object without the joining semicolon, which the caller adds, or an
// empty string for no unit. BPM and percent map to units that LV2 defines; another unit is
// described in place, so "Hz" gets the render text "%f Hz".
std::string unitOf(const ParamDescription& d) {
    if (d.unit.empty()) return {};
    if (d.unit == "BPM") return "units:unit units:bpm";
    if (d.unit == "%") return "units:unit units:pc";
    std::string symbol(d.unit);
    return "units:unit [ a units:Unit ; rdfs:label " + ttlString(symbol) + " ; units:symbol " + ttlString(symbol) +
           " ; units:render " + ttlString("%f " + symbol) + " ]";
}

// Writes one bracketed port without a separator after it; pluginTtl() adds the comma. Each
// optional statement brings its own leading semicolon, so whichever comes last needs no special
// ending.
void writeControlPort(std::ostream& out, uint32_t index, const ParamDescription& d) {
    out << "    [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << ttlString(d.symbol) << " ;\n"
        << "        lv2:name " << ttlString(d.title) << " ;\n"
        << "        lv2:default " << decimal(d.defaultValue) << " ;\n"
        << "        lv2:minimum " << decimal(d.minimum) << " ;\n"
        << "        lv2:maximum " << decimal(d.maximum);
    std::vector<std::string> properties;
    // Menus and switches hold whole numbers whatever their integer flag says, so they are marked
    // as integer by kind.
    if (d.integer || d.kind == ParamKind::kMenu || d.kind == ParamKind::kSwitch) properties.push_back("lv2:integer");
    if (d.kind == ParamKind::kSwitch) properties.push_back("lv2:toggled");
    if (d.kind == ParamKind::kMenu) properties.push_back("lv2:enumeration");
    if (!properties.empty()) {
        out << " ;\n        lv2:portProperty ";
        for (size_t i = 0; i < properties.size(); ++i) out << (i ? " , " : "") << properties[i];
    }
    // Only plain numbers show a unit; a menu's value is an entry's position, to which a unit would
    // not apply.
    if (const std::string unit = unitOf(d); !unit.empty() && d.kind == ParamKind::kNumber)
        out << " ;\n        " << unit;
    if (d.kind == ParamKind::kMenu) {
        bool first = true;
        for (size_t i = 0; i < d.entries.size(); ++i) {
            if (isSeparator(d.entries[i])) continue;
            // The value is the entry's position in the full list, separators included, because
            // that is the number the parameter holds. With entries Sine, ---, Saw the points are
            // Sine 0.0 and Saw 2.0; renumbering them would make Saw select the separator.
            out << (first ? " ;\n        lv2:scalePoint " : " , ") << "[ rdfs:label " << ttlString(d.entries[i])
                << " ; rdf:value " << decimal(static_cast<double>(i)) << " ]";
            // Cleared here and not from i, since the list may begin with a separator that wrote
            // nothing.
            first = false;
        }
    }
    out << "\n    ]";
}

std::string pluginTtl(int minor, int micro) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << lv2::kWaveUri << ">\n"
        << "    a lv2:Parameter ;\n"
        << "    rdfs:label \"Wave file\" ;\n"
        << "    rdfs:comment \"A wave file for oscillator B's table.\" ;\n"
        << "    rdfs:range atom:Path .\n\n";
    out << "<" << lv2::kPluginUri << ">\n"
        << "    a lv2:Plugin , lv2:GeneratorPlugin ;\n"
        << "    doap:name \"seqsynth\" ;\n"
        << "    doap:license <http://opensource.org/licenses/isc> ;\n"
        << "    lv2:minorVersion " << minor << " ;\n"
        << "    lv2:microVersion " << micro << " ;\n"
        << "    rdfs:comment \"A monophonic sequencer synthesizer: two sequenced oscillators, a third "
           "sequence of combining operators, an arpeggio.\" ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , work:schedule , log:log , state:mapPath ;\n"
        << "    lv2:extensionData state:interface , work:interface ;\n"
        << "    patch:writable <" << lv2::kWaveUri << "> ;\n"
        << "    ui:ui <" << lv2::kUiUri << "> ;\n"
        << "    lv2:port\n";
    out << "    [\n"
        << "        a lv2:InputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << lv2::kPortAudioIn << " ;\n"
        << "        lv2:symbol \"in\" ;\n"
        << "        lv2:name \"Live input\" ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << lv2::kPortAudioOut << " ;\n"
        << "        lv2:symbol \"out\" ;\n"
        << "        lv2:name \"Output\"\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        lv2:index " << lv2::kPortControl << " ;\n"
        << "        lv2:symbol \"control\" ;\n"
        << "        lv2:name \"Control\" ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports patch:Message , time:Position , midi:MidiEvent ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , atom:AtomPort ;\n"
        << "        lv2:index " << lv2::kPortNotify << " ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        lv2:name \"Notify\" ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports patch:Message ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n"
        << "    ] ,\n";
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
        writeControlPort(out, lv2::kPortFirstParameter + static_cast<uint32_t>(i), *seqsynth::describeParameter(i));
        out << " ,\n";
    }
    out << "    [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << lv2::kPortReset << " ;\n"
        << "        lv2:symbol \"reset\" ;\n"
        << "        lv2:name \"Reset\" ;\n"
        << "        lv2:default 0.0 ;\n"
        << "        lv2:minimum 0.0 ;\n"
        << "        lv2:maximum 1.0 ;\n"
        << "        lv2:portProperty lv2:toggled , pprops:trigger\n"
        << "    ]";
    for (int32_t i = 0; i < seqsynth::kNumPlaySettings; ++i) {
        out << " ,\n";
        const int32_t index = seqsynth::kFirstPlaySetting + i;
        writeControlPort(out, lv2::portOfIndex(index), *seqsynth::describeParameter(index));
    }
    out << " .\n";
    return out.str();
}

std::string uiTtl() {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << lv2::kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary <" << lv2::kUiBinary << "> ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , ui:idleInterface , urid:map , ui:touch , ui:requestValue ,\n"
        << "        opts:options ;\n"
        << "    opts:supportedOption ui:scaleFactor ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    ui:portNotification [\n"
        << "        ui:plugin <" << lv2::kPluginUri << "> ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        ui:notifyType atom:Object\n"
        << "    ] .\n";
    return out.str();
}

// One checked entry of the presets file. The id ends the preset's URI, so it is limited to
// characters that need no escaping there; the label is free text and goes through ttlString().
struct Preset {
    std::string id;
    std::string label;
    std::map<std::string, double> values;  // by symbol, every stored parameter
};

// Every preset names all the parameters (the defaults where the file gives none), so loading one
// leaves nothing of the settings before it.
bool readPresets(const std::string& path, std::vector<Preset>& presets) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(file);
    } catch (const std::exception& e) {
        std::cerr << path << ": " << e.what() << "\n";
        return false;
    }
    // Finds descriptions by the names the file uses; the pointers lead into the engine's own
    // table, so nothing here owns them.
    std::map<std::string, const ParamDescription*> bySymbol;
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
        const ParamDescription* d = seqsynth::describeParameter(i);
        bySymbol[std::string(d->symbol)] = d;
    }
    std::set<std::string> ids;
    for (const auto& entry : json.at("presets")) {
        Preset preset;
        preset.id = entry.at("id").get<std::string>();
        preset.label = entry.at("label").get<std::string>();
        // The insert comes last, so it runs only for a well-formed id, and its result tells
        // whether an earlier preset already took that id.
        if (preset.id.empty() || preset.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos ||
            !ids.insert(preset.id).second) {
            std::cerr << path << ": preset id \"" << preset.id << "\" is empty, repeated or not lower-case a-z0-9-\n";
            return false;
        }
        // Defaults go in first and the file's values then overwrite them, so a preset that lists
        // two symbols still ends up with an entry for every slot.
        for (const auto& [symbol, d] : bySymbol) preset.values[symbol] = d->defaultValue;
        for (const auto& [symbol, value] : entry.at("values").items()) {
            auto found = bySymbol.find(symbol);
            if (found == bySymbol.end()) {
                std::cerr << path << ": preset " << preset.id << " names no parameter \"" << symbol << "\"\n";
                return false;
            }
            const double v = value.get<double>();
            const ParamDescription& d = *found->second;
            // Both limits are themselves allowed. A value beyond them stops the whole run instead
            // of being clamped.
            if (v < d.minimum || v > d.maximum) {
                std::cerr << path << ": preset " << preset.id << ": " << symbol << " = " << v << " lies outside "
                          << d.minimum << ".." << d.maximum << "\n";
                return false;
            }
            preset.values[symbol] = v;
        }
        // Presets stored before a later one fails stay in the vector, so the caller must not use
        // it after a false result; main() exits then.
        presets.push_back(std::move(preset));
    }
    return true;
}

std::string presetsTtl(const std::vector<Preset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    for (const Preset& p : presets) {
        out << "<" << lv2::kPresetUriPrefix << p.id << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << lv2::kPluginUri << "> ;\n"
            << "    rdfs:label " << ttlString(p.label) << " ;\n"
            << "    lv2:port ";
        bool first = true;
        for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
            // Walks the slots and not the map, so the values come out in port order and not sorted
            // by symbol. The at() below would throw for a missing symbol, which the defaults
            // filled in by readPresets() rule out.
            const std::string symbol(seqsynth::describeParameter(i)->symbol);
            out << (first ? "" : " , ") << "[\n        lv2:symbol " << ttlString(symbol) << " ;\n        pset:value "
                << decimal(p.values.at(symbol)) << "\n    ]";
            first = false;
        }
        out << " .\n\n";
    }
    return out.str();
}

// Hosts read the manifest first, to discover what the bundle holds, and follow seeAlso for the
// details. The file names given here have to match those that main() writes.
std::string manifestTtl(const std::vector<Preset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << lv2::kPluginUri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << lv2::kDspBinary << "> ;\n"
        << "    rdfs:seeAlso <seqsynth.ttl> .\n\n";
    out << "<" << lv2::kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary <" << lv2::kUiBinary << "> ;\n"
        << "    rdfs:seeAlso <seqsynth_ui.ttl> .\n\n";
    for (const Preset& p : presets)
        out << "<" << lv2::kPresetUriPrefix << p.id << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << lv2::kPluginUri << "> ;\n"
            << "    rdfs:seeAlso <presets.ttl> .\n\n";
    return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as "\n" on every platform, and trunc replaces an older file.
    // If opening fails, the insertion below does nothing and the stream stays failed, so the one
    // test after it reports that too.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) std::cerr << "cannot write " << path << "\n";
    return static_cast<bool>(file);
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when the presets are refused or a file cannot be
// written, and 0 otherwise. The presets are read before anything is written, so a refused one
// leaves the bundle untouched.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIR PRESETS_JSON MINOR MICRO\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<Preset> presets;
    if (!readPresets(argv[2], presets)) return 1;
    const int minor = std::atoi(argv[3]), micro = std::atoi(argv[4]);
    // The && chain stops at the first failure. The manifest comes last, so it is written only once
    // the files it points to have been.
    const bool ok = writeFile(dir + "/seqsynth.ttl", pluginTtl(minor, micro)) &&
                    writeFile(dir + "/seqsynth_ui.ttl", uiTtl()) &&
                    writeFile(dir + "/presets.ttl", presetsTtl(presets)) &&
                    writeFile(dir + "/manifest.ttl", manifestTtl(presets));
    return ok ? 0 : 1;
}
