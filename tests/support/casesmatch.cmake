# cmake -DEXE=... -DCASES=... -P casesmatch.cmake
# Fails when the cases a QtTest executable has (-datatags) are not the ones its
# ctest tests run it by (CASES, one a line): a function or row the configure
# step did not read would otherwise never run.
execute_process(COMMAND ${EXE} -datatags OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} -datatags failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(has)
foreach(line IN LISTS lines)
    if(line MATCHES "^[^ ]+ ([^ ]+) (.+)$")
        list(APPEND has "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    elseif(line MATCHES "^[^ ]+ ([^ ]+)$")
        list(APPEND has "${CMAKE_MATCH_1}")
    endif()
endforeach()
file(STRINGS ${CASES} listed)
if(NOT has STREQUAL listed)
    string(REPLACE ";" "\n  " has "${has}")
    string(REPLACE ";" "\n  " listed "${listed}")
    message(FATAL_ERROR "the executable has\n  ${has}\nbut ctest runs\n  ${listed}")
endif()
