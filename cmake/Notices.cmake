# THIRD-PARTY-NOTICES of a binary, joined at build time by cmake/notices.mjs
# from the copyright files of the Debian packages it links and the notices the
# web app's build wrote beside the app it embeds, then carried inside the
# binary (EmbeddedNotices) as the app is.
find_program(CORVANE_NODE node REQUIRED)

# corvane_notices(target out title web_notices LIBRARIES "Name|pkg,pkg" ...)
# Adds the rule that writes out and the source that embeds it; sets outvar to
# both, to be given to the binary as sources (the first makes the second).
function(corvane_notices target out title web_notices outvar)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "" "LIBRARIES")
  set(depends "${CMAKE_SOURCE_DIR}/cmake/notices.mjs")
  foreach(entry IN LISTS arg_LIBRARIES)
    string(REGEX REPLACE "^[^|]*\\|" "" pkgs "${entry}")
    string(REPLACE "," ";" pkgs "${pkgs}")
    foreach(pkg IN LISTS pkgs)
      list(APPEND depends "/usr/share/doc/${pkg}/copyright")
    endforeach()
  endforeach()
  if(EXISTS "${web_notices}")
    list(APPEND depends "${web_notices}")
  else()
    # A build without the web app (it embeds none) has no notices of it.
    set(web_notices "${CMAKE_SOURCE_DIR}/cmake/no-webapp-notices.txt")
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CORVANE_NODE}" "${CMAKE_SOURCE_DIR}/cmake/notices.mjs" "${out}" "${web_notices}" "${title}"
            ${arg_LIBRARIES}
    DEPENDS ${depends}
    COMMENT "Writing ${out}"
    VERBATIM)

  string(MAKE_C_IDENTIFIER "${target}" sym)
  set(src "${CMAKE_BINARY_DIR}/generated/${target}_notices.cpp")
  if(WIN32)
    set(back ".text")
  else()
    set(back ".previous")
  endif()
  file(CONFIGURE OUTPUT "${src}" CONTENT "// Generated; do not edit.
#include \"http/embedded.h\"

__asm__(\".section .rodata\\n.balign 8\\n\"
  \".global corvane_${sym}_notices\\ncorvane_${sym}_notices:\\n.incbin \\\"${out}\\\"\\n\"
  \".global corvane_${sym}_notices_end\\ncorvane_${sym}_notices_end:\\n.byte 0\\n\"
  \"${back}\\n\");

extern \"C\" const char corvane_${sym}_notices[];
extern \"C\" const char corvane_${sym}_notices_end[];

namespace corvane::http {

std::string_view EmbeddedNotices() {
  return {corvane_${sym}_notices, static_cast<std::size_t>(corvane_${sym}_notices_end - corvane_${sym}_notices)};
}

}  // namespace corvane::http
" @ONLY)
  set_source_files_properties("${src}" PROPERTIES OBJECT_DEPENDS "${out}")
  set(${outvar} "${src}" "${out}" PARENT_SCOPE)
endfunction()
