# Files, block devices and the parallel port (ppdev).
