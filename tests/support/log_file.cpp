/*
 * Reads a log whole, then splits it at each LF while checking that a CR stands before it.
 */
#include "log_file.h"

#include "file_bytes.h"

LogFile ReadLog(const char *path) {
    LogFile log;
    log.exists = ReadWholeFile(path, &log.bytes) == 0;
    log.crlfOnly = true;
    size_t start = 0;
    size_t end;
    while ((end = log.bytes.find('\n', start)) != std::string::npos) {
        // "a\r\nb\n" gives the lines a and b, and the second clears crlfOnly; end == start keeps
        // end - 1 out of the line before.
        if (end == start || log.bytes[end - 1] != '\r') {
            log.crlfOnly = false;
            log.lines.push_back(log.bytes.substr(start, end - start));
        } else {
            log.lines.push_back(log.bytes.substr(start, end - 1 - start));
        }
        start = end + 1;
    }
    if (start < log.bytes.size()) {
        log.crlfOnly = false; // a last line without its line end
        log.lines.push_back(log.bytes.substr(start));
    }
    return log;
}
