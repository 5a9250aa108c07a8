/*
 * Builds the live page by joining fixed markup with the embedded styles, body and scripts in
 * document order. The log's name is the one part that varies, and it passes through AppendEscaped
 * before it enters the title.
 */
#include "live_page.h"

#include <string.h>

#include "page_assets.h"
#include "page_contract.h"

namespace {

// Goes through the text once, so the ampersand of a replacement is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". UTF-8 bytes above 0x7F are copied unchanged.
void AppendEscaped(std::string *page, const char *text) {
    for (const char *c = text; *c != '\0'; c++) {
        switch (*c) {
        case '&':
            *page += "&amp;";
            break;
        case '<':
            *page += "&lt;";
            break;
        case '>':
            *page += "&gt;";
            break;
        case '"':
            *page += "&quot;";
            break;
        default:
            *page += *c;
        }
    }
}

} // namespace

std::string MakeLivePage(const char *logName) {
    std::string page;
    // The 4096 leaves room for the markup and title. It is no limit: a longer name only makes the
    // string grow.
    page.reserve(kUplotScriptSize + kUplotStyleSize + kCommonStyleSize + kLiveScriptSize +
                 kLiveStyleSize + kLiveBodySize + 4096);
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            // Everything the page needs is inside it; it may connect to its own
            // server only, for the rows.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
            "media-src data:; connect-src 'self'\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>";
    AppendEscaped(&page, logName);
    page += " - kestrune-report --live</title>\n<style>\n";
    page.append(kUplotStyle, kUplotStyleSize);
    page += "\n";
    page.append(kCommonStyle, kCommonStyleSize);
    // After the common style, so that its rules win where both are equally specific.
    page.append(kLiveStyle, kLiveStyleSize);
    page += "</style>\n</head>\n<body>\n";
    page.append(kLiveBody, kLiveBodySize);
    page += "<script>\n";
    // Inline scripts run in order as the page is parsed: the body's elements exist by now, and
    // this script has finished before the live one starts.
    page.append(kUplotScript, kUplotScriptSize);
    page += "\n</script>\n<script>\n";
    page.append(kLiveScript, kLiveScriptSize);
    page += "\n</script>\n</body>\n</html>\n";
    return page;
}
