# The source that embeds a resource manifest's files (see pelo_program_resources in
# cmake/pelo.cmake). Included by pelo.cmake at configure time; run as a script
# (cmake -DMANIFEST=... -DPREFIX=... -DOUT=... -P program_resources.cmake) for a manifest that
# a build step writes, after every run of that step: the source is then always written, so the
# files' new bytes are compiled in.

# pelo_write_resources_source(<manifest> <symbol prefix> <output .cpp> <files variable>)
# Each manifest line is "type id file" (file relative to the manifest's folder); blank lines
# and lines starting with '#' are skipped. A missing file is a fatal error. The output is
# rewritten only when its text changes, unless PELO_RESOURCES_ALWAYS is set.
function(pelo_write_resources_source manifest prefix out files_var)
    get_filename_component(base "${manifest}" DIRECTORY)
    file(STRINGS "${manifest}" lines)
    set(asm "")
    set(table "")
    set(registrations "")
    set(files "")
    set(index 0)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([^ \t]+)[ \t]+(-?[0-9]+)[ \t]+(.+)$")
            message(FATAL_ERROR "${manifest}: bad line '${line}' (want: type id file)")
        endif()
        set(type "${CMAKE_MATCH_1}")
        set(id "${CMAKE_MATCH_2}")
        get_filename_component(path "${CMAKE_MATCH_3}" ABSOLUTE BASE_DIR "${base}")
        if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "${manifest}: resource file '${path}' does not exist")
        endif()
        if(path MATCHES "[\"\\\\\n]")
            message(FATAL_ERROR "${manifest}: unsupported character in '${path}'")
        endif()
        list(APPEND files "${path}")
        set(sym "pelo_res_${prefix}_${index}")
        string(APPEND asm
            "    \".globl ${sym}_begin\\n.hidden ${sym}_begin\\n${sym}_begin:\\n\"\n"
            "    \".incbin \\\"${path}\\\"\\n\"\n"
            "    \".globl ${sym}_end\\n.hidden ${sym}_end\\n${sym}_end:\\n\"\n")
        string(APPEND table
            "extern \"C\" const uint8_t ${sym}_begin[];\n"
            "extern \"C\" const uint8_t ${sym}_end[];\n")
        string(APPEND registrations
            "        platform::RegisterProgramResource(\"${type}\", ${id}, "
            "{${sym}_begin, static_cast<size_t>(${sym}_end - ${sym}_begin)});\n")
        math(EXPR index "${index} + 1")
    endforeach()
    string(CONCAT text
        "// Generated from ${manifest}; do not edit.\n"
        "#include <cstddef>\n#include <cstdint>\n\n"
        "#include \"platform/sys/program_resources.h\"\n\n"
        "__asm__(\".pushsection .rodata.pelo_resources,\\\"a\\\",@progbits\\n\"\n"
        "    \".balign 16\\n\"\n"
        "${asm}"
        "    \".byte 0\\n.popsection\\n\");\n\n"
        "${table}\n"
        "namespace {\n"
        "struct Registrar {\n"
        "    Registrar() {\n"
        "${registrations}"
        "    }\n"
        "};\n"
        "const Registrar registrar;\n"
        "}  // namespace\n")
    set(old "")
    if(EXISTS "${out}")
        file(READ "${out}" old)
    endif()
    if(PELO_RESOURCES_ALWAYS OR NOT old STREQUAL text)
        file(WRITE "${out}" "${text}")
    endif()
    set(${files_var} "${files}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT MANIFEST OR NOT PREFIX OR NOT OUT)
        message(FATAL_ERROR "program_resources.cmake: MANIFEST, PREFIX and OUT are required")
    endif()
    set(PELO_RESOURCES_ALWAYS ON)
    pelo_write_resources_source("${MANIFEST}" "${PREFIX}" "${OUT}" _files)
endif()
