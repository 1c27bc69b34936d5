#pragma once

#include "grf/archive.h"
#include "grf/merge.h"
#include "grf/names.h"
#include "grf/repack.h"
#include "grf/status.h"
#include "grf/verify.h"
#include "grf/writer.h"
