# The program's icon, made at build time from packaging/sorvani.svg with rsvg-convert (librsvg2-bin):
# a PNG of each size asked for, and on Windows an icon file of them (icotool, icoutils). No made
# image is kept in the sources.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(SORVANI_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/../packaging/sorvani.svg)
set(SORVANI_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)

# sorvani_icon_pngs(OUT SIZE...): the PNGs of the sizes, as outputs of the build.
function(sorvani_icon_pngs out)
  set(pngs)
  foreach(size IN LISTS ARGN)
    set(png ${SORVANI_ICON_DIR}/sorvani-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${SORVANI_ICON_DIR}
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${SORVANI_ICON_SVG}
      DEPENDS ${SORVANI_ICON_SVG} VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out} ${pngs} PARENT_SCOPE)
endfunction()

# sorvani_icon_file(OUT): sorvani.ico with the sizes Windows shows, the largest kept as PNG.
function(sorvani_icon_file out)
  find_program(ICOTOOL icotool REQUIRED)
  sorvani_icon_pngs(small 16 20 24 32 40 48 64)
  sorvani_icon_pngs(large 256)
  set(ico ${SORVANI_ICON_DIR}/sorvani.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${ICOTOOL} --create --output=${ico} ${small} --raw=${large}
    DEPENDS ${small} ${large} VERBATIM)
  set(${out} ${ico} PARENT_SCOPE)
endfunction()
