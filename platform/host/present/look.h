// The looks' arithmetic is platform/look/look.h, below the host and the GL
// window alike; this name stays only for the browser page's sources, which
// still include it here.
#pragma once

#include "platform/look/look.h"
