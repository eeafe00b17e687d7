cmake_minimum_required(VERSION 3.25)
# Fails when a source or test file differs from what clang-format makes of it with the repository's
# .clang-format; `clang-format -i FILE` (or `make format`) mends it.
# Run as: cmake -DCLANG_FORMAT=<program or empty> -DREPO_DIR=<repo> -P check_format.cmake

if(NOT CLANG_FORMAT)
    message(STATUS "Skipped: clang-format is not installed")
    return()
endif()
file(GLOB_RECURSE files
    "${REPO_DIR}/src/*.cpp" "${REPO_DIR}/src/*.h" "${REPO_DIR}/tests/*.cpp" "${REPO_DIR}/tests/*.h")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
    WORKING_DIRECTORY "${REPO_DIR}" RESULT_VARIABLE result ERROR_VARIABLE problems)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Not formatted as .clang-format says:\n${problems}")
endif()
message(STATUS "Formatted")
