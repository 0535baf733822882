# The Wayland frame clock (src/frames/wayland_module.h): a module the program loads only when it
# runs on Wayland, so that neither the program nor its start-up on X11 needs a Wayland library.
# Needs libwayland-dev, wayland-protocols, libwayland-bin (wayland-scanner) and, for the window's
# surface, Qt's private QPlatformNativeInterface (qt6-base-private-dev). Defines:
#   sorvani_wayland_clock_code   the clock's objects, for the module and the tests
#   sorvani_wayland_clock        the module, beside the program in a build
#   SORVANI_WAYLAND_CLOCK        set when the clock can be built; else the program has no module to load
#   sorvani_wayland_protocol(XML SIDE OUT)   the header wayland-scanner writes for SIDE (client or server)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
  pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
endif()
find_program(WAYLAND_SCANNER wayland-scanner)
if(TARGET Qt6::GuiPrivate)
  get_target_property(qt_gui_private_includes Qt6::GuiPrivate INTERFACE_INCLUDE_DIRECTORIES)
  find_file(QT_NATIVE_INTERFACE_HEADER qpa/qplatformnativeinterface.h PATHS ${qt_gui_private_includes} NO_DEFAULT_PATH)
endif()
if(NOT (WAYLAND_CLIENT_FOUND AND WAYLAND_PROTOCOLS_DIR AND WAYLAND_SCANNER AND QT_NATIVE_INTERFACE_HEADER))
  message(WARNING "No frame clock on Wayland: it needs libwayland-dev, wayland-protocols, libwayland-bin and "
                  "qt6-base-private-dev; numbers are timed by the clock alone there")
  set(SORVANI_WAYLAND_CLOCK OFF)
  target_sources(sorvani_frames PRIVATE src/frames/wayland_module_absent.cpp src/frames/wayland_module_words.cpp)
  target_compile_definitions(sorvani_frames PRIVATE SORVANI_WAYLAND_MODULE="sorvani_wayland_clock${CMAKE_SHARED_MODULE_SUFFIX}")
  return()
endif()
set(SORVANI_WAYLAND_CLOCK ON)
enable_language(C)

set(presentation_time_xml ${WAYLAND_PROTOCOLS_DIR}/stable/presentation-time/presentation-time.xml)
set(wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${wayland_generated})

function(sorvani_wayland_protocol xml side out)
  get_filename_component(name ${xml} NAME_WE)
  set(header ${wayland_generated}/${name}-${side}-protocol.h)
  add_custom_command(OUTPUT ${header} COMMAND ${WAYLAND_SCANNER} ${side}-header ${xml} ${header} DEPENDS ${xml})
  set(${out} ${header} PARENT_SCOPE)
endfunction()

sorvani_wayland_protocol(${presentation_time_xml} client presentation_time_client_header)
add_custom_command(OUTPUT ${wayland_generated}/presentation-time-protocol.c
  COMMAND ${WAYLAND_SCANNER} private-code ${presentation_time_xml} ${wayland_generated}/presentation-time-protocol.c
  DEPENDS ${presentation_time_xml})
# The protocol's interfaces, which client and server share. A target of its own: a generated
# file is made only for targets of the folder that generates it, and the tests' compositor, in
# another folder, needs it too.
add_library(sorvani_presentation_time_protocol STATIC ${wayland_generated}/presentation-time-protocol.c)
set_target_properties(sorvani_presentation_time_protocol PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(sorvani_presentation_time_protocol PUBLIC ${wayland_generated})

add_library(sorvani_wayland_clock_code OBJECT
  src/frames/presentation_frames.cpp
  src/frames/presentation_clock.cpp
  src/frames/wayland_frame_clock.cpp
  src/frames/window_frames_probe.cpp
  ${presentation_time_client_header}
)
set_target_properties(sorvani_wayland_clock_code PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(sorvani_wayland_clock_code PRIVATE QT_NO_CAST_FROM_ASCII)
target_link_libraries(sorvani_wayland_clock_code PUBLIC sorvani_frames sorvani_presentation_time_protocol Qt6::GuiPrivate
  PkgConfig::WAYLAND_CLIENT)

add_library(sorvani_wayland_clock MODULE)
target_link_libraries(sorvani_wayland_clock PRIVATE sorvani_wayland_clock_code)
set_target_properties(sorvani_wayland_clock PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Where the installation puts the module, and the program looks for it: relative to the program.
include(GNUInstallDirs)
set(SORVANI_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/sorvani)
file(RELATIVE_PATH module_folder_from_program /${CMAKE_INSTALL_BINDIR} /${SORVANI_MODULE_INSTALL_DIR})
target_sources(sorvani_frames PRIVATE src/frames/wayland_module_loader.cpp src/frames/wayland_module_words.cpp)
target_compile_definitions(sorvani_frames PRIVATE SORVANI_MODULE_FOLDER="${module_folder_from_program}"
  SORVANI_WAYLAND_MODULE="sorvani_wayland_clock${CMAKE_SHARED_MODULE_SUFFIX}")
