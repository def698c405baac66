# ---- fuzz targets: fuzz/fuzz_<name>.cpp, seeds in fuzz/corpus/fuzz_<name>/ ----
# A new target is one more name in this list (and its source and corpus).
set(BLIP_FUZZ_TARGETS lzss lcr blipcfg configini db viewer script env recording net)
set(BLIP_FUZZ_SECONDS 5 CACHE STRING "Seconds of fuzzing per target in the test run")

add_library(fuzz_harness STATIC fuzz/harness.cpp)
target_link_libraries(fuzz_harness PUBLIC program machine hosts)

# Seeds made from the data files the build makes (pictures, sound database).
set(FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz/seeds)
add_executable(fuzz_make_seeds fuzz/make_seeds.cpp)
add_custom_command(OUTPUT ${FUZZ_SEEDS}/done
  COMMAND fuzz_make_seeds ${GAME_DIR} ${FUZZ_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${FUZZ_SEEDS}/done
  DEPENDS fuzz_make_seeds pictures sounds ${CMAKE_SOURCE_DIR}/data/readme.txt
  COMMENT "Fuzz seeds from the game's data files" VERBATIM)
add_custom_target(fuzz_seeds DEPENDS ${FUZZ_SEEDS}/done)
add_dependencies(fuzz_seeds game_data)
add_custom_target(fuzz ALL DEPENDS fuzz_seeds)

foreach(t ${BLIP_FUZZ_TARGETS})
  add_executable(fuzz_${t} fuzz/fuzz_${t}.cpp)
  target_link_libraries(fuzz_${t} PRIVATE fuzz_harness)
  target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz fuzz_${t})
  add_test(NAME fuzz_${t}
    COMMAND sh ${CMAKE_SOURCE_DIR}/fuzz/run.sh $<TARGET_FILE:fuzz_${t}> ${BLIP_FUZZ_SECONDS}
            ${CMAKE_SOURCE_DIR}/fuzz/corpus/fuzz_${t} ${FUZZ_SEEDS}/fuzz_${t})
  set_tests_properties(fuzz_${t} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()
