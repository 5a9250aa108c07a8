// kestrune-report --live: the log followed as it grows, its rows pushed to a
// page in the browser by a small HTTP server (docs/live.md).
//
// One thread does everything (Boost.Asio's event loop): the follower reads
// the file every 100 ms and each new row goes, as JSON text shared by all,
// to every page's queue of events. A page's queue is bounded, so a stalled
// tab is dropped instead of holding up the follower or the other pages.
#pragma once

#include <stdint.h>

struct LiveOptions {
    const char *log;  // the log to follow
    const char *bind; // the address to listen on; null: 127.0.0.1
    uint16_t port;    // 0: a free port
    bool noBrowser;   // print the address only
    bool fresh;       // start at the next header
};

// Runs the view until Ctrl+C (or SIGTERM, SIGHUP, the console closed): the
// program's exit status, 0 then, 1 when it cannot listen or read the log.
int RunLiveView(const LiveOptions *options);
