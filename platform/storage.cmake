# Files, block devices and the parallel port (ppdev).
target_sources(vokrel_platform PRIVATE
    block_device.cpp
    parallel_port.cpp
    regular_file.cpp
)
