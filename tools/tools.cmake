# ---- the picture tools and the game's own pictures ----
# lcrtools: the LZSS encoder, .lcr files and PNG files on the host side, for
# the tools, the tests and the benchmarks.
add_library(lcrtools STATIC tools/lzss_encode.cpp tools/lcr_file.cpp tools/png_io.cpp)
target_include_directories(lcrtools PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(lcrtools PUBLIC PNG::PNG)

# lcrtool: .lcr to PNG and a 320 x 200 indexed PNG to .lcr, for picture makers.
add_executable(lcrtool tools/lcrtool.cpp)
target_link_libraries(lcrtool PRIVATE lcrtools)

# make_pictures: draws the logo and the title picture from source.
add_executable(make_pictures tools/make_pictures.cpp tools/art.cpp)
target_link_libraries(make_pictures PRIVATE lcrtools)

set(PICTURES ${GAME_DIR}/vant.lcr ${GAME_DIR}/bpttl001.lcr)
add_custom_command(OUTPUT ${PICTURES}
  COMMAND make_pictures ${GAME_DIR}
  DEPENDS make_pictures
  COMMENT "Drawing vant.lcr and bpttl001.lcr" VERBATIM)
add_custom_target(pictures ALL DEPENDS ${PICTURES})

# The desktop icons (16 to 256 px) and the window's icon, from the same art.
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
file(MAKE_DIRECTORY ${ICON_DIR})
set(ICON_SIZES 16 22 24 32 48 64 128 256)
set(ICONS)
foreach(s ${ICON_SIZES})
  list(APPEND ICONS ${ICON_DIR}/${s}.png)
endforeach()
add_custom_command(OUTPUT ${ICONS} ${GEN_DIR}/window_icon.cpp
  COMMAND make_pictures --icons ${ICON_DIR} ${GEN_DIR}/window_icon.cpp
  DEPENDS make_pictures
  COMMENT "Drawing the icons" VERBATIM)
add_custom_target(icons ALL DEPENDS ${ICONS} ${GEN_DIR}/window_icon.cpp)
add_dependencies(game_data pictures)

# ---- the sound-effect database, synthesised from source ----
add_executable(make_sounds tools/make_sounds.cpp)
set(SOUNDS ${GAME_DIR}/bpsfx.dbk ${GAME_DIR}/bpsfx.dbo)
add_custom_command(OUTPUT ${SOUNDS}
  COMMAND make_sounds ${GAME_DIR}
  DEPENDS make_sounds
  COMMENT "Synthesising bpsfx.dbk and bpsfx.dbo" VERBATIM)
add_custom_target(sounds ALL DEPENDS ${SOUNDS})
add_dependencies(game_data sounds)
