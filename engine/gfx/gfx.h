// The drawing backend in one include: GfxBackend (backend.h), the camera-view backdrop
// (backdrop.h), PNG files (png.h) and picture comparison (image_compare.h).
#pragma once
#include "engine/gfx/backdrop.h"
#include "engine/gfx/backend.h"
#include "engine/gfx/image_compare.h"
#include "engine/gfx/png.h"
