# `make windows-package`: an installer (NSIS, through CPack) that puts both programs and their files in one
# folder under Program Files, where ossaline.exe finds them beside itself; a Start-menu entry for the window
# and an uninstaller that removes everything it installed. Settings and the history log stay, as on Linux.
set(CPACK_GENERATOR NSIS)
# A 64-bit installer for the 64-bit programs: it needs no 32-bit layer, in Wine as in Windows.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# `make windows-package` builds first; packaging (and its test) then only collects what was built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME Ossaline)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "ossaline-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Ossaline)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Ossaline)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Ossaline)
set(CPACK_NSIS_DISPLAY_NAME "Ossaline ${PROJECT_VERSION}")
set(CPACK_NSIS_CONTACT "${OSSALINE_SUPPORT_ADDRESS}")
set(CPACK_NSIS_URL_INFO_ABOUT https://ossaline.example/)
# The Start-menu entry opens the window; the programs lie at the top of the folder, not in bin.
set(CPACK_PACKAGE_EXECUTABLES ossaline Ossaline)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME ossaline.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/ossaline.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/ossaline.ico)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# There is no license text to agree to.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
