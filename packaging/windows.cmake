# Windows: the program with everything it loads beside it, as a portable zip
# (`cpack -G ZIP`) and as an NSIS installer (`cpack -G NSIS`).
install(TARGETS sorvani RUNTIME DESTINATION .)

# Qt's libraries and the one plugin the program loads: Fusion is built into Qt Widgets, so no
# style plugin is needed.
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)

# The trainee's guide, in Chinese, beside the program; the installer links it from the Start menu.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/使用说明.txt DESTINATION .)

# What the package carries of others' work, and their licences, taken from the Debian packages the
# build uses. The installer's licence page shows the program's own terms and then this notice.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" SORVANI_QT_MAJOR_MINOR "${Qt6_VERSION}")
set(SORVANI_QT_VERSION ${Qt6_VERSION})
set(notices ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/third-party-notices.txt.in ${notices} @ONLY)
install(FILES ${notices} DESTINATION .)
foreach(licence LGPL-3 GPL-3)
  install(FILES /usr/share/common-licenses/${licence} DESTINATION licenses RENAME ${licence}.txt)
endforeach()
foreach(licence Qt:libqt6core6 RapidJSON:rapidjson-dev GCC:gcc-mingw-w64-base MinGW-w64:mingw-w64-common)
  string(REPLACE ":" ";" licence "${licence}")
  list(GET licence 0 name)
  list(GET licence 1 debian_package)
  install(FILES /usr/share/doc/${debian_package}/copyright DESTINATION licenses RENAME ${name}-copyright.txt)
endforeach()
# The installer's licence page: a Chinese summary of the terms and of what the notices mean for a
# user (UTF-8 with a byte-order mark, which tells the installer how to read it), then the
# program's own terms and the notices. Each paragraph is one line, which the page wraps to its
# width.
set(license_parts ${CMAKE_CURRENT_LIST_DIR}/windows-license-summary.txt ${CMAKE_CURRENT_LIST_DIR}/windows-license.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_parts})
set(license_page "")
foreach(part IN LISTS license_parts ITEMS ${notices})
  file(READ ${part} text)
  string(APPEND license_page "${text}\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/license-page.txt "${license_page}")

# The MinGW runtime that the program and Qt were both built against.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "The MinGW runtime ${runtime} was not found")
  endif()
  install(FILES ${runtime_path} DESTINATION .)
endforeach()

# Last: the packages carry stripped binaries, and their symbols stay beside the build, in
# symbols/ (zipped by scripts/build-windows).
install(CODE "set(SORVANI_OBJCOPY \"${CMAKE_OBJCOPY}\")
set(SORVANI_SYMBOLS_DIR \"${CMAKE_BINARY_DIR}/symbols\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/keep-symbols-and-strip.cmake)

set(CPACK_PACKAGE_NAME Sorvani)
set(CPACK_PACKAGE_VENDOR ${SORVANI_VENDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash mental arithmetic drill")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Sorvani)
set(CPACK_PACKAGE_FILE_NAME Sorvani-${PROJECT_VERSION}-windows-x64)
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/license-page.txt)

set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Sorvani)
set(CPACK_NSIS_DISPLAY_NAME "Sorvani ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Sorvani ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME sorvani.exe)
set(CPACK_NSIS_MUI_ICON ${SORVANI_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${SORVANI_ICON_FILE})
# The project's own template (packaging/NSIS.template.in): a 64-bit installer for the 64-bit
# program, installing for the user who runs it.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_GENERATOR ZIP NSIS)
include(CPack)
