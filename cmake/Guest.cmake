# Guest programs (Z80 assembly) are assembled at build time with pasmo; nothing built is committed.
find_program(PASMO pasmo REQUIRED)

set(VOKREL_GUEST_DIR ${CMAKE_BINARY_DIR}/guest)
file(MAKE_DIRECTORY ${VOKREL_GUEST_DIR})

# vokrel_add_guest(<target> <source.asm> [OUTPUT <name>] [DEPENDS files...])
# Assembles <source.asm> into ${VOKREL_GUEST_DIR}/<name> (default: the source's stem + .bin)
# and adds the file to the custom target <target>, creating the target on first use.
function(vokrel_add_guest target source)
    cmake_parse_arguments(ARG "" "OUTPUT" "DEPENDS" ${ARGN})
    get_filename_component(_abs ${source} ABSOLUTE)
    get_filename_component(_stem ${source} NAME_WE)
    if(ARG_OUTPUT)
        set(_out ${VOKREL_GUEST_DIR}/${ARG_OUTPUT})
    else()
        set(_out ${VOKREL_GUEST_DIR}/${_stem}.bin)
    endif()
    get_filename_component(_dir ${_abs} DIRECTORY)
    add_custom_command(
        OUTPUT ${_out}
        COMMAND ${PASMO} --bin ${_abs} ${_out}
        WORKING_DIRECTORY ${_dir}
        DEPENDS ${_abs} ${ARG_DEPENDS}
        COMMENT "Assembling ${source}"
        VERBATIM)
    if(NOT TARGET ${target})
        add_custom_target(${target} ALL)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY SOURCES ${_out})
    add_custom_target(${target}_${_stem} DEPENDS ${_out})
    add_dependencies(${target} ${target}_${_stem})
endfunction()
