// The live view's client side for the end-to-end tests: plain HTTP over
// loopback, and an event stream read event by event. Every call is bounded
// in time; none retries.
#pragma once

#include <string>

// The page's port and token, from the line the live view prints.
struct LiveAddress {
    int port;
    std::string token;
};
// Finds "http://127.0.0.1:PORT/TOKEN/" in text: true when found.
bool FindLiveAddress(const std::string &text, LiveAddress *address);

// A connection to 127.0.0.1:port, or -1; receiveBuffer > 0 sets the
// socket's receive buffer (and so the most the system takes in for it).
int ConnectLoopback(int port, int receiveBuffer = 0);
// Sends request on a new connection and reads the answer until the server
// closes it, at most timeoutMs (and at most 16 MiB).
std::string Exchange(int port, const std::string &request, int timeoutMs);
// The status of an HTTP answer ("HTTP/1.1 404 ..."), or 0 when there is none.
int StatusOf(const std::string &answer);
// A GET request for path with this Host header (none when host is empty).
std::string GetRequest(const std::string &path, const std::string &host);

struct SseEvent {
    std::string name;
    std::string data;
};

struct SseClient {
    int fd;
    std::string buffer; // read, not yet taken
    int status;         // the answer's status, 0 until its header came
    std::string header; // the answer's header
    bool closed;        // the server closed the stream
    // A slow page: at most readPiece bytes a read (0: as much as is there),
    // and pauseMs after each.
    size_t readPiece = 0;
    int pauseMs = 0;
};

// Opens GET /TOKEN/events: the answer's status, or 0 when none came in
// timeoutMs. The client is set up either way (CloseEventStream it).
int OpenEventStream(SseClient *client, const LiveAddress *address, int timeoutMs,
                    int receiveBuffer = 0);
// The next event (comments are passed over). False when the stream closed or
// timeoutMs passed first.
bool NextEvent(SseClient *client, SseEvent *event, int timeoutMs);
// Waits, reading nothing, until the server lets the stream go (resets it):
// false when timeoutMs passed first.
bool WaitUntilLetGo(const SseClient *client, int timeoutMs);
void CloseEventStream(SseClient *client);
