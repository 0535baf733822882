# Windows: the program with everything it loads beside it, as a portable zip
# (`cpack -G ZIP`) and as an NSIS installer (`cpack -G NSIS`).
install(TARGETS sorvani RUNTIME DESTINATION .)

# Qt's libraries and the one plugin the program loads: Fusion is built into Qt Widgets, so no
# style plugin is needed.
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)

# The MinGW runtime that the program and Qt were both built against.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "The MinGW runtime ${runtime} was not found")
  endif()
  install(FILES ${runtime_path} DESTINATION .)
endforeach()

set(CPACK_PACKAGE_NAME Sorvani)
set(CPACK_PACKAGE_VENDOR "Lortan")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash mental arithmetic drill")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Sorvani)
set(CPACK_PACKAGE_FILE_NAME Sorvani-${PROJECT_VERSION}-windows-x64)
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/windows-license.txt)

set(CPACK_NSIS_DISPLAY_NAME "Sorvani ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Sorvani ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME sorvani.exe)
set(CPACK_NSIS_URL_INFO_ABOUT "https://sorvani.example")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_UNINSTALL_NAME "Uninstall")
# The shortcut starts the program in the user's documents folder, where the settings file can be
# written: NSIS takes the working folder of a shortcut from the output path in force. The
# uninstaller removes only what was installed, so the settings file stays.
# (Backslashes are doubled twice: once for this file, once for the CPack configuration it writes.)
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "SetOutPath '$DOCUMENTS'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Sorvani.lnk' '$INSTDIR\\\\sorvani.exe'
  SetOutPath '$INSTDIR'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Sorvani.lnk'")
set(CPACK_GENERATOR ZIP NSIS)
include(CPack)
