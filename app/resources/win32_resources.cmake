# The Windows program's resource script: the icons and the banner made from this folder's PNG
# files, the manifest and the version block, with the ids read from app/resource_ids.h so that
# they are written down once.
find_program(KESTREL_IMAGEMAGICK_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KESTREL_IMAGEMAGICK_CONVERT convert REQUIRED)
find_program(KESTREL_PYTHON3 python3 REQUIRED)

function(kestrel_add_win32_resources target)
  set(images ${CMAKE_CURRENT_BINARY_DIR}/rc_images)
  set(png ${PROJECT_SOURCE_DIR}/app/resources)
  file(MAKE_DIRECTORY ${images})
  # Icons hold the PNG images themselves, but for the arrow's dark phase: with no opaque pixel,
  # a PNG image reads as one without transparency and shows black, so that one is a bitmap
  # icon with its mask. The banner is a run-length coded 256-colour bitmap.
  set(make_ico ${png}/make_ico.py)
  add_custom_command(
    OUTPUT ${images}/icon128.ico ${images}/icon130.ico ${images}/icon8023.ico ${images}/bitmap177.bmp
    COMMAND ${KESTREL_PYTHON3} ${make_ico} ${images}/icon128.ico ${png}/icon128_16.png ${png}/icon128_32.png
            ${png}/icon128_48.png
    COMMAND ${KESTREL_IMAGEMAGICK_CONVERT} ${png}/icon130.png ${images}/icon130.ico
    COMMAND ${KESTREL_PYTHON3} ${make_ico} ${images}/icon8023.ico ${png}/icon8023.png
    COMMAND ${KESTREL_IMAGEMAGICK_CONVERT} ${png}/bitmap177.png -type Palette -compress RLE
            BMP3:${images}/bitmap177.bmp
    DEPENDS ${png}/icon128_16.png ${png}/icon128_32.png ${png}/icon128_48.png ${png}/icon130.png
            ${png}/icon8023.png ${png}/bitmap177.png ${make_ico}
    COMMENT "Making the program's icons and banner for its resources"
    VERBATIM)

  file(STRINGS ${PROJECT_SOURCE_DIR}/app/resource_ids.h id_lines REGEX "inline constexpr int (IDR|IDI|IDB|IDS)_")
  foreach(line IN LISTS id_lines)
    string(REGEX MATCH "(ID[A-Z]_[A-Z_]+) = ([0-9]+)" ignored "${line}")
    set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set(KESTREL_RC_IMAGES ${images})
  set(KESTREL_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/Kestrel.manifest)
  string(REPLACE "." ", " KESTREL_RC_VERSION_TEXT "${PROJECT_VERSION}")
  string(REPLACE "." "," KESTREL_RC_VERSION_COMMAS "${PROJECT_VERSION}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTREL_RC_ARCH amd64)
  else()
    set(KESTREL_RC_ARCH x86)
  endif()
  configure_file(${png}/kestrel.manifest.in ${KESTREL_RC_MANIFEST} @ONLY)
  configure_file(${png}/kestrel.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Kestrel.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Kestrel.rc PROPERTIES
    OBJECT_DEPENDS "${images}/icon128.ico;${images}/icon130.ico;${images}/icon8023.ico;${images}/bitmap177.bmp;${KESTREL_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/Kestrel.rc)
endfunction()
