# Writes OUTPUT, a C++ source holding the PNG files INPUT_DIR/<id>.png for each id of
# IDS (comma-separated) and findResource() over them. Run with cmake -P.
string(REPLACE "," ";" ids "${IDS}")
set(arrays "")
set(cases "")
foreach(id IN LISTS ids)
  file(READ "${INPUT_DIR}/${id}.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){20})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char kPicture${id}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND cases "    case ${id}: return {kPicture${id}, sizeof kPicture${id}};\n")
endforeach()
set(source "// Generated from resources/*.png by resources/embed_pictures.cmake; edit the pictures, not this.
#include \"resources/resources.h\"

namespace seqsynth {
namespace {

${arrays}}  // namespace

ResourceData findResource(int id) {
    switch (id) {
${cases}    default: return {nullptr, 0};
    }
}

}  // namespace seqsynth
")
file(WRITE "${OUTPUT}" "${source}")
