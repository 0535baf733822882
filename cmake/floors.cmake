# sorvani_floors(FLOOR...): the program's floors from the bottom up, each src/<floor>/ with a
# library sorvani_<floor>; floors that stand side by side are joined by "+" ("frames+priority").
# Their libraries link only downward (static, so the linker may still resolve an upward call
# against objects it already pulled in); and before any of them is built, every file of src/ is checked to include only headers of its own floor and of those below
# it (cmake/check_floors.cmake), again whenever a file changes.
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
    endforeach()
  endforeach()
endfunction()
