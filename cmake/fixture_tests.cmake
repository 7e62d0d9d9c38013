# Registers the GoogleTest cases of `target` so that they run with the test
# fixture `fixture` up and `env` in their environment: one variable, since
# a list in a discovered test's ENVIRONMENT keeps only its first element.
# LABEL, when given, labels every case (ctest -L). Under Wine, where every
# process start is expensive, the program runs as a few gtest shards
# (ZMQURO_WINE_SHARDS, when the test setup defines it) instead of one
# process per case.
include_guard(GLOBAL)

function(zmquro_add_fixture_tests target fixture env)
  cmake_parse_arguments(arg "" "LABEL" "" ${ARGN})
  set(labels)
  if(arg_LABEL)
    set(labels LABELS ${arg_LABEL})
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(shards 1)
    if(ZMQURO_WINE_SHARDS)
      set(shards ${ZMQURO_WINE_SHARDS})
    endif()
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${target}.shard${i} COMMAND ${target})
      set_tests_properties(${target}.shard${i} PROPERTIES
          TIMEOUT 600
          FIXTURES_REQUIRED ${fixture}
          ${labels}
          ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 120
                   FIXTURES_REQUIRED ${fixture}
                   ${labels}
                   ENVIRONMENT "${env}")
  endif()
endfunction()
