# Writes OUTPUT, a C++ source holding the factory presets of INPUT (resources/presets.json) as
# factoryPresets(): each preset's label and the values it names, by symbol, in editor units.
# Run with cmake -P; the module checks the symbols and ranges when it builds its programs.
file(READ "${INPUT}" json)
string(JSON count LENGTH "${json}" presets)
math(EXPR last "${count} - 1")
set(arrays "")
set(rows "")
foreach(i RANGE ${last})
  string(JSON label GET "${json}" presets ${i} label)
  string(JSON values ERROR_VARIABLE missing GET "${json}" presets ${i} values)
  set(entries "")
  if(NOT missing)
    string(JSON n LENGTH "${values}")
    if(n GREATER 0)
      math(EXPR lastValue "${n} - 1")
      foreach(k RANGE ${lastValue})
        string(JSON symbol MEMBER "${values}" ${k})
        string(JSON value GET "${values}" "${symbol}")
        string(APPEND entries "    {\"${symbol}\", ${value}},\n")
      endforeach()
    endif()
  endif()
  if(entries STREQUAL "")
    set(span "{}")
  else()
    string(APPEND arrays "const PresetValue kValues${i}[] = {\n${entries}};\n")
    set(span "kValues${i}")
  endif()
  string(APPEND rows "    {\"${label}\", ${span}},\n")
endforeach()
file(WRITE "${OUTPUT}" "// Generated from resources/presets.json by plugin/vst3/factory_presets.cmake; edit the presets, not this.
#include \"plugin/vst3/programs.h\"

namespace seqsynth::vst3 {
namespace {

${arrays}
const FactoryPreset kPresets[] = {
${rows}};

}  // namespace

std::span<const FactoryPreset> factoryPresets() {
    return kPresets;
}

}  // namespace seqsynth::vst3
")
