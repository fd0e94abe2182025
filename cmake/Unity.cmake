# Unity builds for the libraries whose files all include the same heavy Boost
# headers: CMake joins their sources into a few large ones, so the headers are
# read, and their templates instantiated, once per batch instead of once per
# file. A batch of CORVANE_UNITY_BATCH files keeps both cores of a small
# machine busy; 0 makes one source of the whole library; -DCORVANE_UNITY=OFF
# compiles file by file (to find a file that does not stand on its own).
option(CORVANE_UNITY "Compile the server library as a few joined sources" ON)
set(CORVANE_UNITY_BATCH 20 CACHE STRING "Files per joined source of a unity build")
function(corvane_unity target)
  if(CORVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANE_UNITY_BATCH})
  endif()
endfunction()
