# Writes OUTPUT, a C++ header holding the files FILES (paths under ROOT) as
# byte arrays, so that the program serves its page without any file beside it.
# Run at build time: cmake -DROOT=... -DOUTPUT=... -DFILES="a;b" -P EmbedAssets.cmake
set(types
    ".html=text/html\\; charset=utf-8" ".js=text/javascript\\; charset=utf-8"
    ".css=text/css\\; charset=utf-8" ".svg=image/svg+xml" ".png=image/png"
    ".ico=image/x-icon" ".json=application/json" ".txt=text/plain\\; charset=utf-8"
    ".woff2=font/woff2")
set(body "")
set(table "")
set(index 0)
list(SORT FILES)
foreach(file IN LISTS FILES)
  get_filename_component(extension "${file}" LAST_EXT)
  string(TOLOWER "${extension}" extension)
  set(type "application/octet-stream")
  foreach(entry IN LISTS types)
    string(FIND "${entry}" "=" equals)
    string(SUBSTRING "${entry}" 0 ${equals} known)
    if(known STREQUAL extension)
      math(EXPR start "${equals} + 1")
      string(SUBSTRING "${entry}" ${start} -1 type)
    endif()
  endforeach()
  file(READ "${ROOT}/${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  # A zero ends every array, so that an empty file still makes one.
  string(APPEND body "inline constexpr unsigned char data_${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"/${file}\", \"${type}\", data_${index}, sizeof data_${index} - 1},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "no files to embed under ${ROOT}")
endif()
file(WRITE "${OUTPUT}.new" "// Generated from Web/page by Web/EmbedAssets.cmake; do not edit.
#pragma once

#include <cstddef>

namespace web::assets {

struct Asset {
    const char* path;
    const char* type;
    const unsigned char* data;
    std::size_t size;
};

// clang-format off
${body}
inline constexpr Asset all[] = {
${table}};
// clang-format on

} // namespace web::assets
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
