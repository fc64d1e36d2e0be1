// The frame buffer's shape: 592 x 512 colour indices, rows top first with no padding. The visible
// window is 74 character clocks of 8 pixels by 256 raster lines, and every raster line fills two
// consecutive rows.
#pragma once

#include "platform/frame_format.h"
