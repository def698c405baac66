# The browser build's stand-in for the system's libpng (platform/hosts/web/png/):
# the headless host's shots write their PNGs through it.
add_library(web_png STATIC ${CMAKE_SOURCE_DIR}/platform/hosts/web/web_png.cpp)
target_include_directories(web_png PUBLIC ${CMAKE_SOURCE_DIR}/platform/hosts/web/png)
add_library(PNG::PNG ALIAS web_png)
