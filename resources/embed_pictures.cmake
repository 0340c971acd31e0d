# Writes OUTPUT, a C++ source holding the PNG files of each id of IDS (comma-separated) in each
# set of SETS (comma-separated scales: 1 is INPUT_DIR/<id>.png, n is INPUT_DIR/<n>x/<id>.png)
# and findResource() over them. Run with cmake -P.
string(REPLACE "," ";" ids "${IDS}")
string(REPLACE "," ";" sets "${SETS}")
set(arrays "")
set(cases "")
foreach(set IN LISTS sets)
  if(set EQUAL 1)
    set(folder "${INPUT_DIR}")
  else()
    set(folder "${INPUT_DIR}/${set}x")
  endif()
  foreach(id IN LISTS ids)
    file(READ "${folder}/${id}.png" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){20})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "const unsigned char kPicture${id}x${set}[] = {\n    ${bytes}\n};\n\n")
    string(APPEND cases "    case ${id} * 10 + ${set}: return {kPicture${id}x${set}, sizeof kPicture${id}x${set}};\n")
  endforeach()
endforeach()
set(source "// Generated from resources/*.png by resources/embed_pictures.cmake; edit the pictures, not this.
#include \"resources/resources.h\"

namespace seqsynth {
namespace {

${arrays}}  // namespace

ResourceData findResource(int id, int set) {
    if (set < 1 || set > 9) return {nullptr, 0};
    switch (id * 10 + set) {
${cases}    default: return {nullptr, 0};
    }
}

}  // namespace seqsynth
")
file(WRITE "${OUTPUT}" "${source}")
