# Makes a FAT16 card image holding the given files (cmake -P):
#   -DMKFS=mkfs.fat -DMCOPY=mcopy -DIMAGE=<image> -DSIZE_KB=<size> -DFILES=<file=NAME;...>
#   [-DCLUSTER=<sectors a cluster>, 1 when not given; a card above 32 MiB needs more]
# Each FILES entry copies <file> onto the card as NAME. The image is written under a temporary
# name and renamed at the end, so a failed run never leaves a half-made image behind.
set(_tmp ${IMAGE}.tmp)
if(NOT CLUSTER)
    set(CLUSTER 1)
endif()
file(REMOVE ${_tmp})
execute_process(COMMAND ${MKFS} -F 16 -s ${CLUSTER} -C -n VOKREL ${_tmp} ${SIZE_KB}
    RESULT_VARIABLE _status OUTPUT_QUIET ERROR_VARIABLE _error)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "mkfs.fat failed: ${_error}")
endif()
foreach(_entry IN LISTS FILES)
    string(REPLACE "=" ";" _pair ${_entry})
    list(GET _pair 0 _file)
    list(GET _pair 1 _name)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 ${MCOPY} -i ${_tmp} ${_file} ::${_name}
        RESULT_VARIABLE _status OUTPUT_QUIET ERROR_VARIABLE _error)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "mcopy ${_name} failed: ${_error}")
    endif()
endforeach()
file(RENAME ${_tmp} ${IMAGE})
