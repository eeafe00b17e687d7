cmake_minimum_required(VERSION 3.25)
# Fails when a library includes a header of a layer above it, so the layering stays as drawn:
# base/ < platform/ < drives/ < join/ < app/ < gui/, gui_win32/, cli/. base/ includes only itself and the
# standard library; platform/ includes only base/ besides itself. Only gui/ and platform/linux/ may include Qt;
# the two views do not include each other.
# A backend (platform/linux, platform/windows, platform/fake) is included only by itself and by the
# composition roots that choose it: the programs' main files and platform_choice, which both share.
# Run as: cmake -DSOURCE_DIR=<repo>/src -P check_layers.cmake

set(allowed_base base)
set(allowed_platform base platform)
set(allowed_drives base platform drives)
set(allowed_join base platform drives join)
set(allowed_app base platform drives join app)
set(allowed_gui_win32 base platform drives join app gui_win32)

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*")
set(backend_pattern "^platform/(linux|windows|fake)/")
set(composition_root_pattern "(^|/)main\\.cpp$|^platform/platform_choice\\.(h|cpp)$")
# Code written for the native messages of Windows uses that system's helpers (text in UTF-16, device
# notifications); it is built on Windows only.
set(windows_native_pattern "^gui/volume_change_filter\\.cpp$|^gui_win32/")

set(violations "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(relative IN LISTS files)
    string(REGEX MATCH "^[a-z0-9_]+" layer "${relative}")
    file(STRINGS "${SOURCE_DIR}/${relative}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "${include_pattern}" "\\1" header "${line}")
        if(header MATCHES "${backend_pattern}")
            set(backend "${CMAKE_MATCH_1}")
            if(NOT relative MATCHES "^platform/${backend}/" AND NOT relative MATCHES "${composition_root_pattern}"
               AND NOT (backend STREQUAL "windows" AND relative MATCHES "${windows_native_pattern}"))
                list(APPEND violations "${relative}: \"${header}\" (a backend outside the composition roots)")
            endif()
        endif()
        if(NOT DEFINED allowed_${layer})
            continue()
        endif()
        if(layer STREQUAL "base" AND NOT header MATCHES "^base/" AND header MATCHES "[./]")
            # The standard library's headers have neither an extension nor a folder.
            list(APPEND violations "${relative}: <${header}> (not the standard library, in base/)")
        elseif(header MATCHES "^Q" AND NOT relative MATCHES "^platform/linux/")
            list(APPEND violations "${relative}: <${header}> (Qt below gui/)")
        elseif(header MATCHES "^([a-z][a-z0-9_]*)/")
            set(target_layer "${CMAKE_MATCH_1}")
            if(target_layer MATCHES "^(base|platform|drives|join|app|gui|gui_win32|cli)$" AND NOT target_layer IN_LIST allowed_${layer})
                list(APPEND violations "${relative}: \"${header}\"")
            endif()
        endif()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "The layering is broken:\n  ${text}")
endif()
message(STATUS "Layers hold")
