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

# The test programs and the simulator can be joined the same way, in smaller
# batches: each test file pulls in GoogleTest and Asio on its own. Test files
# that share a batch share its anonymous namespace, so no two test files may
# define a helper of the same name and signature (rename one where a batch
# reports a redefinition), and a file whose names cannot be told apart from a
# neighbour's is marked SKIP_UNITY_BUILD_INCLUSION. Off until a whole build
# and test run on the joined sources has been timed against the separate ones.
option(CORVANE_UNITY_TESTS "Compile the tests and the simulator as a few joined sources" OFF)
set(CORVANE_UNITY_TEST_BATCH 8 CACHE STRING "Files per joined source of the tests and the simulator")
function(corvane_unity_tests target)
  if(CORVANE_UNITY AND CORVANE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANE_UNITY_TEST_BATCH})
  endif()
endfunction()
