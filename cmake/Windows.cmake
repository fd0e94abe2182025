# The Windows program, cross-built with MinGW-w64 (script/build-windows):
# one statically linked build-win/corvane.exe with the release app inside.
#
# The libraries come from Debian's headers as they are: Boost (Asio, Beast,
# JSON with its code included once), fmt and spdlog header-only. The cross
# compiler must never see /usr/include itself (Linux system headers), so a
# folder holding only links to those three stands in for it.
set(CORVANE_WIN_INCLUDE "${CMAKE_BINARY_DIR}/linked-include")
file(MAKE_DIRECTORY "${CORVANE_WIN_INCLUDE}")
foreach(lib boost fmt spdlog)
  if(NOT EXISTS "${CORVANE_WIN_INCLUDE}/${lib}")
    file(CREATE_LINK "/usr/include/${lib}" "${CORVANE_WIN_INCLUDE}/${lib}" SYMBOLIC)
  endif()
endforeach()

if(CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT CMAKE_BUILD_TYPE)
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

find_program(CORVANE_CCACHE_PROGRAM ccache)
if(CORVANE_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CORVANE_CCACHE_PROGRAM}")
endif()

include(cmake/BuildStamp.cmake)
include(cmake/EmbedApp.cmake)
include(cmake/Notices.cmake)

# The same sources as on Linux; each platform file compiles to nothing here
# unless it is the Windows one.
file(GLOB_RECURSE CORVANE_CORE_SOURCES CONFIGURE_DEPENDS server/*.cpp)
list(FILTER CORVANE_CORE_SOURCES EXCLUDE REGEX "/server/main\\.cpp$")
list(FILTER CORVANE_CORE_SOURCES EXCLUDE REGEX "/server/config/buildinfo\\.cpp$")
add_library(corvane_core STATIC ${CORVANE_CORE_SOURCES} cmake/windows/json_impl.cpp)
corvane_unity(corvane_core)
target_include_directories(corvane_core PUBLIC server)
target_include_directories(corvane_core SYSTEM PUBLIC "${CORVANE_WIN_INCLUDE}")
target_compile_definitions(corvane_core PUBLIC
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW
  BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB BOOST_ALL_NO_LIB FMT_HEADER_ONLY
  # Error messages of the system as UTF-8, in place of the narrow code page.
  BOOST_SYSTEM_USE_UTF8)
target_link_libraries(corvane_core PUBLIC ws2_32 mswsock bcrypt iphlpapi advapi32 shell32)
target_link_options(corvane_core INTERFACE -static)

set(CORVANE_WEBAPP_DIST "${CMAKE_SOURCE_DIR}/webapp/dist" CACHE PATH "Built web app embedded in corvane.exe")
corvane_embed_app(corvane "${CORVANE_WEBAPP_DIST}" embedded_src)
# Everything the static link puts into corvane.exe beside our own code, named
# by the Debian packages whose copyright files travel with it.
corvane_notices(corvane "${CMAKE_BINARY_DIR}/corvane-notices/THIRD-PARTY-NOTICES"
  "Corvane ${CORVANE_VERSION} for Windows (x64)" "${CORVANE_WEBAPP_DIST}-notices.txt" notices_src
  LIBRARIES
  "Boost 1.81 (Asio, Beast, JSON and the header-only libraries they use)|libboost1.81-dev"
  "fmt|libfmt-dev"
  "spdlog|libspdlog-dev"
  "MinGW-w64 runtime and winpthreads|mingw-w64-x86-64-dev"
  "GCC runtime libraries (libgcc, libstdc++)|gcc-mingw-w64-x86-64-posix,g++-mingw-w64-x86-64-posix")
# The entry in an object of its own: a new build time recompiles only buildinfo.
add_library(corvane_main OBJECT server/main.cpp)
target_link_libraries(corvane_main PRIVATE corvane_core)
add_executable(corvane server/config/buildinfo.cpp ${embedded_src} ${notices_src} $<TARGET_OBJECTS:corvane_main>)
target_compile_definitions(corvane PRIVATE
  CORVANE_MODE="product" CORVANE_VERSION="${CORVANE_VERSION}"
  CORVANE_GIT_COMMIT="${CORVANE_GIT_COMMIT}" CORVANE_BUILD_TIME="${CORVANE_BUILD_TIME}")
target_link_libraries(corvane PRIVATE corvane_core)
# No symbols in the shipped file: it halves its size. No link time in its
# header either, so that two builds of one commit give the same bytes. The
# link map lists every archive member the link took, which the release checks
# against the notices.
target_link_options(corvane PRIVATE -s -Wl,--no-insert-timestamp "-Wl,-Map=${CMAKE_BINARY_DIR}/corvane.map")
set_target_properties(corvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Test helpers, run under Wine by script/test-windows: the launcher that gives
# the program a home folder of the test's choosing, and the unit tests of the
# Windows platform files (googletest compiled from Debian's sources).
add_executable(wine_launch tests/windows/wine_launch.cpp)
target_compile_definitions(wine_launch PRIVATE UNICODE _UNICODE)
target_link_options(wine_launch PRIVATE -static -municode)
set_target_properties(wine_launch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

set(CORVANE_GTEST_SRC /usr/src/googletest/googletest)
if(EXISTS "${CORVANE_GTEST_SRC}/src/gtest-all.cc")
  add_library(corvane_win_gtest STATIC "${CORVANE_GTEST_SRC}/src/gtest-all.cc" "${CORVANE_GTEST_SRC}/src/gtest_main.cc")
  target_include_directories(corvane_win_gtest SYSTEM PUBLIC "${CORVANE_GTEST_SRC}/include")
  target_include_directories(corvane_win_gtest PRIVATE "${CORVANE_GTEST_SRC}")
  target_compile_options(corvane_win_gtest PRIVATE -O1 -w)
  file(GLOB CORVANE_WIN_TEST_SOURCES CONFIGURE_DEPENDS tests/windows/*_wintest.cpp)
  add_executable(corvane_win_tests ${CORVANE_WIN_TEST_SOURCES} server/config/buildinfo.cpp)
  target_compile_definitions(corvane_win_tests PRIVATE
    CORVANE_MODE="product" CORVANE_VERSION="${CORVANE_VERSION}"
    CORVANE_GIT_COMMIT="0000000000000000000000000000000000000000" CORVANE_BUILD_TIME="2000-01-01 00:00:00")
  target_compile_options(corvane_win_tests PRIVATE -O1)
  target_link_libraries(corvane_win_tests PRIVATE corvane_core corvane_win_gtest)
  set_target_properties(corvane_win_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
