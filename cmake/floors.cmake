# sorvani_floors(FLOOR...): the program's floors from the bottom up, each src/<floor>/ with a
# library sorvani_<floor>; floors that stand side by side are joined by "+" ("frames+priority").
# Two checks hold them:
# - before any floor is built, every file of src/ is checked to include only headers of its own
#   floor and of those below it (cmake/check_floors.cmake), again whenever a file changes;
# - each floor is linked once more on its own, as a shared library that may leave nothing
#   undefined and is given only what the floor declares it links. A call to a floor beside or
#   above it, declared by hand past the include check, then fails that link and so the build.
#   (The program's own link cannot tell: its floors are static, and the linker resolves an upward
#   call against objects it has already pulled in.) Not in the sanitizer builds, whose runtime
#   clang leaves undefined in a shared library, nor for Windows, whose DLLs link otherwise; the
#   plain Linux build holds the floors for all.
function(sorvani_floors)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
       ${PROJECT_SOURCE_DIR}/src/*.in)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/floors_checked)
  list(JOIN ARGN "," floors)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/src "-DFLOORS=${floors}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_floors.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/check_floors.cmake VERBATIM)
  add_custom_target(sorvani_floors_checked DEPENDS ${stamp})
  foreach(level IN LISTS ARGN)
    string(REPLACE "+" ";" level_floors "${level}")
    foreach(floor IN LISTS level_floors)
      add_dependencies(sorvani_${floor} sorvani_floors_checked)
      if(NOT WIN32 AND NOT SORVANI_SANITIZE)
        add_library(sorvani_${floor}_links_down SHARED $<TARGET_OBJECTS:sorvani_${floor}>)
        target_link_libraries(sorvani_${floor}_links_down PRIVATE $<TARGET_PROPERTY:sorvani_${floor},LINK_LIBRARIES>)
        target_link_options(sorvani_${floor}_links_down PRIVATE LINKER:--no-undefined)
        set_target_properties(sorvani_${floor}_links_down PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
      endif()
    endforeach()
  endforeach()
endfunction()
