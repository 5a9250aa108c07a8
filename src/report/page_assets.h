// What every page carries: the chart library and the page's own script and
// style, embedded at build time (the generated page_assets.cpp).
#pragma once

#include <stddef.h>

extern const char kUplotScript[];
extern const size_t kUplotScriptSize;
extern const char kUplotStyle[];
extern const size_t kUplotStyleSize;
extern const char kPageScript[];
extern const size_t kPageScriptSize;
extern const char kPageStyle[];
extern const size_t kPageStyleSize;
extern const char kViewsScript[];
extern const size_t kViewsScriptSize;
extern const char kViewsStyle[];
extern const size_t kViewsStyleSize;
// Sets window.KESTRUNE_PAGE to the names in page_contract.h.
extern const char kPageContractScript[];
extern const size_t kPageContractScriptSize;
// The live page's body, script and style (live_page.cpp).
extern const char kLiveBody[];
extern const size_t kLiveBodySize;
extern const char kLiveScript[];
extern const size_t kLiveScriptSize;
extern const char kLiveStyle[];
extern const size_t kLiveStyleSize;
