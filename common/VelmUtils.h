#pragma once

// The shared utilities in one include: text, paths and URLs, colour text,
// recent files and small interface helpers.
#include "common/ColourText.h"
#include "common/PathUtils.h"
#include "common/RecentFiles.h"
#include "common/TextUtils.h"
