# Shared build rules: warnings, sanitizers, and the helpers every folder uses.
include_guard(GLOBAL)

set(PELO_WARNINGS -Wall -Wextra -Wformat -Wformat-security)
if(PELO_WERROR)
    list(APPEND PELO_WARNINGS -Werror)
endif()

if(PELO_SANITIZE STREQUAL "address")
    set(PELO_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(PELO_SANITIZE STREQUAL "thread")
    set(PELO_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(PELO_SANITIZE STREQUAL "")
    set(PELO_SAN_FLAGS "")
else()
    message(FATAL_ERROR "PELO_SANITIZE must be empty, address or thread")
endif()

if(PELO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "PELO_FUZZ needs clang (CXX=clang++-14)")
    endif()
    # Libraries get coverage instrumentation; harnesses link the fuzzer driver.
    set(PELO_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
endif()

if(PELO_SAN_FLAGS)
    add_compile_options(${PELO_SAN_FLAGS})
    add_link_options(${PELO_SAN_FLAGS})
    if(NOT CMAKE_BUILD_TYPE)
        add_compile_options(-O1 -g)
    endif()
endif()

if(NOT PELO_FUZZ AND (PELO_TESTS OR PELO_BENCH))
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

set_property(GLOBAL PROPERTY PELO_THREAD_HEAVY_TARGETS "")

# pelo_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A static library whose headers are included from the project root ("base/log.h").
function(pelo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${PELO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
endfunction()

# pelo_test(<name> SOURCES ... [DEPS ...] [THREAD_HEAVY] [TIMEOUT seconds])
# A GoogleTest binary linking the shared test helpers (tests/support); every test in it
# becomes a CTest test. THREAD_HEAVY suites also run
# under ThreadSanitizer; the TSan build builds nothing else.
function(pelo_test name)
    cmake_parse_arguments(ARG "THREAD_HEAVY" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
    if(PELO_SANITIZE STREQUAL "thread" AND NOT ARG_THREAD_HEAVY)
        return()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${PELO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pelo_test_support GTest::gmock GTest::gtest_main)
    # One label per suite: gtest_discover_tests flattens a label list.
    set(labels unit)
    if(ARG_THREAD_HEAVY)
        set(labels thread-heavy)
        set_property(GLOBAL APPEND PROPERTY PELO_THREAD_HEAVY_TARGETS ${name})
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${labels} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# pelo_fuzzer(<name> SOURCES ... [DEPS ...])
# A libFuzzer harness with its seed corpus in fuzz/corpus/<name>; CTest runs it for
# PELO_FUZZ_SECONDS on a scratch copy of that corpus. One input may take up to 25 s: large
# but legal pictures decode for seconds on a loaded machine, and only a hang is a finding.
set(PELO_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz harness runs under CTest")
function(pelo_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT PELO_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(seeds ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
    add_test(NAME fuzz_${name}
        COMMAND ${CMAKE_COMMAND} -E env
            "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1"
            $<TARGET_FILE:${name}> -max_total_time=${PELO_FUZZ_SECONDS} -timeout=25
            -rss_limit_mb=2048 -print_final_stats=1 ${work} ${seeds})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300
        FIXTURES_REQUIRED fuzz_corpus_${name})
    add_test(NAME fuzz_${name}_corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
    set_tests_properties(fuzz_${name}_corpus PROPERTIES FIXTURES_SETUP fuzz_corpus_${name})
    set_property(GLOBAL APPEND PROPERTY PELO_FUZZ_TARGETS ${name})
endfunction()

# pelo_benchmark(<name> SOURCES ... [DEPS ...])
# A Google Benchmark program; CTest runs it once in a short smoke mode (label bench),
# scripts/bench runs it at full length.
function(pelo_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${PELO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY PELO_BENCH_TARGETS ${name})
    if(PELO_TESTS)
        add_test(NAME bench_smoke_${name}
            COMMAND $<TARGET_FILE:${name}> --benchmark_min_time=0.001
                --benchmark_repetitions=1)
        set_tests_properties(bench_smoke_${name} PROPERTIES LABELS bench TIMEOUT 300)
    endif()
endfunction()

# pelo_program_resources(<target> MANIFEST <file>)
# Embeds the files a manifest names into <target>, found at run time through
# platform/sys/program_resources.h. Each manifest line is "type id file" (file relative to the
# manifest's folder); blank lines and lines starting with '#' are skipped. A missing file fails
# the configure step, so a built program always has its resources.
include(${CMAKE_CURRENT_LIST_DIR}/program_resources.cmake)
function(pelo_program_resources target)
    cmake_parse_arguments(ARG "" "MANIFEST" "" ${ARGN})
    if(NOT TARGET ${target})
        return()  # a test suite this build kind leaves out
    endif()
    if(NOT ARG_MANIFEST)
        message(FATAL_ERROR "pelo_program_resources(${target}): MANIFEST is required")
    endif()
    get_filename_component(manifest "${ARG_MANIFEST}" ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
    string(MAKE_C_IDENTIFIER "${target}" prefix)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_program_resources.cpp")
    pelo_write_resources_source("${manifest}" "${prefix}" "${out}" files)
    set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${files}")
    target_sources(${target} PRIVATE "${out}")
    target_link_libraries(${target} PRIVATE pelo_platform_sys)
endfunction()

# pelo_generated_resources(<target> MANIFEST <file> STAMP <file> DEPENDS <generator target>)
# The same for a manifest that a build step writes (the asset generator's res/resources.txt):
# the embedding source is made again after each run of <generator target> (which touches
# STAMP), and a missing file fails the build.
function(pelo_generated_resources target)
    cmake_parse_arguments(ARG "" "MANIFEST;STAMP;DEPENDS" "" ${ARGN})
    if(NOT TARGET ${target})
        return()
    endif()
    string(MAKE_C_IDENTIFIER "${target}_generated" prefix)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated_resources.cpp")
    add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${ARG_MANIFEST} -DPREFIX=${prefix} -DOUT=${out}
            -P ${PROJECT_SOURCE_DIR}/cmake/program_resources.cmake
        DEPENDS "${ARG_MANIFEST}" "${ARG_STAMP}" ${ARG_DEPENDS}
            ${PROJECT_SOURCE_DIR}/cmake/program_resources.cmake
        COMMENT "Embedding the generated resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    add_dependencies(${target} ${ARG_DEPENDS})
    target_link_libraries(${target} PRIVATE pelo_platform_sys)
endfunction()
