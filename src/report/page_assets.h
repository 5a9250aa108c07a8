// What every page carries: the chart library and the page's own script and
// style, embedded at build time (the generated page_assets.cpp).
#pragma once

#include <stddef.h>

extern const char kUplotScript[];
extern const size_t kUplotScriptSize;
extern const char kUplotStyle[];
extern const size_t kUplotStyleSize;
// The page's script files in one, led by window.KESTRUNE_PAGE: the names in
// page_contract.h.
extern const char kPageScript[];
extern const size_t kPageScriptSize;
// The look both pages share, before each page's own style.
extern const char kCommonStyle[];
extern const size_t kCommonStyleSize;
extern const char kPageStyle[];
extern const size_t kPageStyleSize;
extern const char kViewsStyle[];
extern const size_t kViewsStyleSize;
// The live page's body, script and style (live_page.cpp).
extern const char kLiveBody[];
extern const size_t kLiveBodySize;
extern const char kLiveScript[];
extern const size_t kLiveScriptSize;
extern const char kLiveStyle[];
extern const size_t kLiveStyleSize;
