# The browser build (emcmake cmake ..., see web.sh): the game as a page
# (blip.js, blip.wasm, blip.data and the page's own files in site/), and
# the headless host for Node.js (blip_node.js), which runs the same scripts
# as the native build and must give the same files.
#
# The data files are the native build's (BLIP_NATIVE_GAME: its game/
# folder), made there by the tools, which are not built here.
set(BLIP_NATIVE_GAME "" CACHE PATH "The game/ folder of a native build: the data files")
set(WEB_DATA vant.lcr bpttl001.lcr bpsfx.dbk bpsfx.dbo readme.txt)
foreach(f ${WEB_DATA})
  if(NOT EXISTS ${BLIP_NATIVE_GAME}/${f})
    message(FATAL_ERROR "BLIP_NATIVE_GAME=${BLIP_NATIVE_GAME} has no ${f}: build the native game first")
  endif()
endforeach()

# psf2cpp runs under Node.js (the toolchain's emulator) and reads the fonts from the disk.
target_link_options(psf2cpp PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node)

set(WEB_DIR ${CMAKE_SOURCE_DIR}/platform/hosts/web)

# ---- the headless host under Node.js: files are the real disk's ----
add_executable(blip_node platform/hosts/boot.cpp ${WEB_DIR}/node_no_window.cpp ${WEB_DIR}/web_posix.cpp ${WEB_DIR}/web_window_parts.cpp)
target_link_libraries(blip_node PRIVATE program hosts)
target_link_options(blip_node PRIVATE --pre-js ${WEB_DIR}/node_pre.js -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sENVIRONMENT=node)

# ---- the page: site/ holds everything a static web server serves ----
set(SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${SITE_DIR})
set(WEB_PRELOAD)
foreach(f ${WEB_DATA})
  list(APPEND WEB_PRELOAD "SHELL:--preload-file ${BLIP_NATIVE_GAME}/${f}@/blip/${f}")
endforeach()
add_executable(blip_web platform/hosts/boot.cpp ${WEB_DIR}/host_web.cpp ${WEB_DIR}/web_posix.cpp ${WEB_DIR}/web_window_parts.cpp
  platform/hosts/window/host_window_keys.cpp platform/hosts/window/window_pads.cpp)
target_link_libraries(blip_web PRIVATE program hosts)
target_link_options(blip_web PRIVATE ${WEB_PRELOAD}
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1 -sEXPORT_NAME=BlipModule -sENVIRONMENT=web
  -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=FS,ENV)
set_target_properties(blip_web PROPERTIES OUTPUT_NAME blip RUNTIME_OUTPUT_DIRECTORY ${SITE_DIR}
  LINK_DEPENDS "${WEB_DIR}/web.cmake")
set(WEB_PAGE index.html blip_page.js blip_audio.js blip.css)
set(WEB_PAGE_OUT)
foreach(f ${WEB_PAGE})
  add_custom_command(OUTPUT ${SITE_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEB_DIR}/site/${f} ${SITE_DIR}/${f}
    DEPENDS ${WEB_DIR}/site/${f} VERBATIM)
  list(APPEND WEB_PAGE_OUT ${SITE_DIR}/${f})
endforeach()
add_custom_target(site ALL DEPENDS ${WEB_PAGE_OUT} blip_web)
