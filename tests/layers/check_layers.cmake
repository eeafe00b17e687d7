cmake_minimum_required(VERSION 3.25)
# Fails when a library includes a header of a layer above it, so the layering stays as drawn:
# platform/ < drives/ < join/ < app/ < gui/, gui_win32/, cli/. Only gui/ and platform/linux/ may include Qt;
# the two views do not include each other.
# Run as: cmake -DSOURCE_DIR=<repo>/src -P check_layers.cmake

set(allowed_platform platform)
set(allowed_drives platform drives)
set(allowed_join platform drives join)
set(allowed_app platform drives join app)
set(allowed_gui_win32 platform drives join app gui_win32)

set(violations "")
foreach(layer platform drives join app gui_win32)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
            if(header MATCHES "^Q" AND NOT relative MATCHES "^platform/linux/")
                list(APPEND violations "${relative}: <${header}> (Qt below gui/)")
            elseif(header MATCHES "^([a-z][a-z0-9_]*)/")
                set(target_layer "${CMAKE_MATCH_1}")
                if(target_layer MATCHES "^(platform|drives|join|app|gui|gui_win32|cli)$"
                   AND NOT target_layer IN_LIST allowed_${layer})
                    list(APPEND violations "${relative}: \"${header}\"")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "A layer includes a layer above it:\n  ${text}")
endif()
message(STATUS "Layers hold")
