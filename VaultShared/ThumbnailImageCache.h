#pragma once

#include "ThumbnailCache.h"

#include <QImage>

// Decoded thumbnails by item id, as the application keeps them in memory for the library's cells.
using ThumbnailImageCache = ThumbnailCache<QImage>;
