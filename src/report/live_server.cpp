#include "live_server.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "live_page.h"
#include "live_system.h"
#include "log_follower.h"
#include "report_files.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// The bounds on what a client may cost.
const uint32_t kRequestHeaderMax = 8 * 1024;
const size_t kConnectionsMax = 32;
const size_t kStreamsMax = 8;
const size_t kQueueMax = 4 * 1024 * 1024;
// The system's own buffer for a page, fixed (not grown by the system up to
// megabytes), so that a stalled page's cost is bounded by the queue above.
const int kSocketSendBuffer = 256 * 1024;
// A page that reads from the file (its replay of the current run, or the rows
// since it fell behind) reads on while its queue is below this; a page that
// takes the live events and has this much queued when the follower reads on
// has fallen behind, and reads from the file from there.
const size_t kReplayQueueLow = 1024 * 1024;
const size_t kReplayChunk = 1 << 16;
const auto kRequestTimeout = std::chrono::seconds(10);
const auto kPollInterval = std::chrono::milliseconds(100);
const auto kStatusInterval = std::chrono::seconds(1);
const auto kKeepaliveInterval = std::chrono::seconds(15);
// A page that has events queued and takes no byte of them for this long is
// let go: a tab that stalls (or a peer gone without a word) holds no stream
// of the eight open. Its EventSource reconnects and gets the replay.
const uint64_t kStallMs = 20000;
// How long the pages get to take the last events once the view ends.
const auto kEndGrace = std::chrono::milliseconds(500);
// The file read in one go of the follower before the loop turns to the
// pages again, in steps: before each, the pages that fell behind are turned
// to the file, so that a page that takes the live events gets at most one
// step's rows on top of kReplayQueueLow and its queue never nears kQueueMax.
const size_t kPollBytesMax = 1 << 20;
const size_t kPollStep = 1 << 16;

typedef std::shared_ptr<const std::string> Event;

struct LiveServer;

struct LiveClient {
    LiveServer *server;
    std::weak_ptr<LiveClient> self; // for the replay's calls, which get the plain pointer
    tcp::socket socket;
    net::steady_timer deadline;
    beast::flat_buffer buffer;
    std::unique_ptr<http::request_parser<http::empty_body>> parser;
    bool open;
    bool stream; // an event stream, once its request was taken
    std::deque<Event> queue;
    size_t queued;
    size_t sent; // of the queue's first event
    bool writing;
    uint64_t takenMs; // when the page last took bytes, or its queue last began
    // Read from the file up to where the follower stands, before the page
    // takes the live events (again): the current run for a page that
    // connected, or the rows after the last it was given for a page that
    // fell behind.
    bool replaying;
    LiveReader replay;
    uint64_t replayGeneration; // the follower's, when the reading began
    std::string batch;         // the replay's rows not yet queued
    uint64_t batchRun;
    char discard[512];

    LiveClient(LiveServer *owner, tcp::socket accepted)
        : server(owner), socket(std::move(accepted)), deadline(socket.get_executor()),
          buffer(kRequestHeaderMax * 2), open(true), stream(false), queued(0), sent(0),
          writing(false), takenMs(0), replaying(false), replayGeneration(0), batchRun(0) {}
};
typedef std::shared_ptr<LiveClient> Client;

struct LiveServer {
    net::io_context io;
    tcp::acceptor acceptor{io};
    net::steady_timer pollTimer{io};
    net::steady_timer statusTimer{io};
    net::steady_timer keepaliveTimer{io};
    net::steady_timer endTimer{io};
    net::steady_timer acceptTimer{io}; // after a failed accept (no descriptor left)
#ifndef _WIN32
    net::signal_set signals{io};
#endif
    std::vector<Client> clients;
    LogFollower follower;
    std::string logName;
    std::string token;
    std::string page;
    std::vector<std::string> hosts; // the Host headers let in
    std::string batch;              // the follower's rows of this poll
    uint64_t batchRun = 0;
    bool ending = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

uint64_t NowMs(const LiveServer *server) {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - server->started)
        .count();
}

Event MakeEvent(const char *name, const std::string &data) {
    std::string text;
    text.reserve(data.size() + 32);
    text += "event: ";
    text += name;
    text += "\ndata: ";
    text += data;
    text += "\n\n";
    return std::make_shared<const std::string>(std::move(text));
}

std::string RunJson(uint64_t number, const LogRun *run) {
    std::string json = "{\"run\":" + std::to_string(number) + ",\"names\":[";
    for (size_t i = 0; i < run->names.size(); i++) {
        if (i > 0) {
            json += ',';
        }
        AppendJsonLatin1(&json, run->names[i].data(), run->names[i].size());
    }
    json += "],\"header\":";
    AppendJsonLatin1(&json, run->header.data(), run->header.size());
    json += '}';
    return json;
}

// "{"run":N,"rows":[" ... "]}": the rows are appended in between.
void OpenBatch(std::string *batch, uint64_t run) {
    *batch = "{\"run\":" + std::to_string(run) + ",\"rows\":[";
}

Event CloseBatch(std::string *batch) {
    *batch += "]}";
    Event event = MakeEvent("rows", *batch);
    batch->clear();
    return event;
}

std::string StatusJson(const LiveServer *server) {
    const LogFollower *follower = &server->follower;
    const char *state = server->ending ? "ended" : FollowStateName(follower->state);
    uint64_t now = NowMs(server);
    long long lastRow = follower->rowSeen ? (long long)(now - follower->lastRowMs) : -1;
    char text[256];
    snprintf(text, sizeof text,
             "{\"state\":\"%s\",\"skipped\":%" PRIu64 ",\"firstSkippedLine\":%" PRIu64
             ",\"size\":%" PRIu64 ",\"read\":%" PRIu64 ",\"lastRowMs\":%lld}",
             state, FollowerSkipped(follower), FollowerFirstSkippedLine(follower), follower->size,
             FollowerRead(follower), lastRow);
    return text;
}

// A JSON string of UTF-8 text (a file name).
void AppendJsonText(std::string *json, const std::string &text) {
    *json += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            *json += '\\';
            *json += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            *json += escape;
        } else {
            *json += (char)c;
        }
    }
    *json += '"';
}

void Drop(const Client &client) {
    if (!client->open) {
        return;
    }
    client->open = false;
    error_code ignored;
    client->deadline.cancel();
    client->socket.cancel(ignored);
    client->socket.shutdown(tcp::socket::shutdown_both, ignored);
    client->socket.close(ignored);
    client->queue.clear();
    client->queued = 0;
    LiveServer *server = client->server;
    std::vector<Client> &clients = server->clients;
    for (size_t i = 0; i < clients.size(); i++) {
        if (clients[i] == client) {
            clients.erase(clients.begin() + (long)i);
            break;
        }
    }
    if (server->ending && clients.empty()) {
        server->endTimer.cancel();
    }
}

// A request (or its answer) that takes longer than this ends its connection.
void ArmDeadline(const Client &client) {
    client->deadline.expires_after(kRequestTimeout);
    client->deadline.async_wait([client](const error_code &error) {
        if (!error && !client->stream) {
            Drop(client);
        }
    });
}

void PumpReplay(const Client &client);

void WriteNext(const Client &client) {
    if (!client->open || client->writing) {
        return;
    }
    if (client->queue.empty()) {
        if (client->server->ending) {
            // The last events are out: the page sees the stream end.
            Drop(client);
        }
        return;
    }
    client->writing = true;
    Event front = client->queue.front();
    // In pieces, so that a page that takes its events slowly is seen taking
    // them (and not taken for one that stalled).
    net::const_buffer rest = net::buffer(*front) + client->sent;
    client->socket.async_write_some(rest, [client, front](const error_code &error, size_t done) {
        client->writing = false;
        if (error || !client->open) {
            Drop(client);
            return;
        }
        client->takenMs = NowMs(client->server);
        client->sent += done;
        if (client->sent == front->size()) {
            client->queue.pop_front();
            client->queued -= front->size();
            client->sent = 0;
            PumpReplay(client);
        }
        WriteNext(client);
    });
}

// Queues an event; a client that has more queued than its bound is dropped
// (a page that takes nothing reads no rows from the file, so only its status
// events could fill it, over hours).
void Send(const Client &client, const Event &event) {
    if (!client->open) {
        return;
    }
    if (client->queued + event->size() > kQueueMax) {
        Drop(client);
        return;
    }
    if (client->queue.empty()) {
        client->takenMs = NowMs(client->server);
    }
    client->queue.push_back(event);
    client->queued += event->size();
    WriteNext(client);
}

// To every event stream that takes the live events (after its replay).
void Broadcast(LiveServer *server, const Event &event, bool replayingToo) {
    std::vector<Client> streams;
    for (const Client &client : server->clients) {
        if (client->stream && (replayingToo || !client->replaying)) {
            streams.push_back(client);
        }
    }
    for (const Client &client : streams) {
        Send(client, event);
    }
}

// ---- The follower's events, to the pages.

void FlushBatch(LiveServer *server) {
    if (!server->batch.empty()) {
        Broadcast(server, CloseBatch(&server->batch), false);
    }
}

void OnFollowerRun(void *context, uint64_t number, const LogRun *run) {
    LiveServer *server = (LiveServer *)context;
    FlushBatch(server);
    Broadcast(server, MakeEvent("run", RunJson(number, run)), false);
}

void OnFollowerRow(void *context, uint64_t number, const std::string &json) {
    LiveServer *server = (LiveServer *)context;
    if (!server->batch.empty() && server->batchRun != number) {
        FlushBatch(server);
    }
    if (server->batch.empty()) {
        OpenBatch(&server->batch, number);
        server->batchRun = number;
    } else {
        server->batch += ',';
    }
    server->batch += json;
}

void EndReplay(const Client &client);
void SendStatus(LiveServer *server);

void OnFollowerChanged(void *context) {
    LiveServer *server = (LiveServer *)context;
    // A file read again from its start: the replays read the old one, and
    // the pages take the new one's runs from the follower.
    std::vector<Client> clients = server->clients;
    for (const Client &client : clients) {
        if (client->replaying && client->replayGeneration != server->follower.generation) {
            EndReplay(client);
        }
    }
    // Said before the rows of the file read again.
    FlushBatch(server);
    SendStatus(server);
}

// ---- A page's replay of the current run.

void FlushReplayBatch(const Client &client) {
    if (!client->batch.empty()) {
        Send(client, CloseBatch(&client->batch));
    }
}

void OnReplayRun(void *context, uint64_t number, const LogRun *run) {
    Client client = ((LiveClient *)context)->self.lock();
    if (client) {
        FlushReplayBatch(client);
        Send(client, MakeEvent("run", RunJson(number, run)));
    }
}

void OnReplayRow(void *context, uint64_t number, const std::string &json) {
    LiveClient *client = (LiveClient *)context;
    if (!client->batch.empty() && client->batchRun != number) {
        Client self = client->self.lock();
        if (self) {
            FlushReplayBatch(self);
        }
    }
    if (client->batch.empty()) {
        OpenBatch(&client->batch, number);
        client->batchRun = number;
    } else {
        client->batch += ',';
    }
    client->batch += json;
}

// A page that takes the live events and has too much queued to take this
// step's: it stops taking them and reads on from the file with a copy of the
// follower's reader, which stands just after the last row it was given.
void TurnToFileIfBehind(LiveServer *server) {
    if (!FollowerReading(&server->follower)) {
        return;
    }
    for (const Client &client : server->clients) {
        if (client->open && client->stream && !client->replaying &&
            client->queued >= kReplayQueueLow) {
            LiveSink sink = {client.get(), OnReplayRun, OnReplayRow};
            CopyLiveReader(&client->replay, &server->follower.live, sink);
            client->replayGeneration = server->follower.generation;
            client->replaying = true;
        }
    }
}

void EndReplay(const Client &client) {
    FlushReplayBatch(client);
    client->replaying = false;
    client->replay.reader.runs.clear();
    client->replay.runStarts.clear();
}

void PumpReplay(const Client &client) {
    LiveServer *server = client->server;
    std::vector<char> chunk;
    while (client->open && client->replaying && client->queued < kReplayQueueLow) {
        uint64_t end = FollowerRead(&server->follower);
        uint64_t at = client->replay.offset;
        if (at >= end || client->replayGeneration != server->follower.generation) {
            EndReplay(client);
            break;
        }
        chunk.resize(end - at < kReplayChunk ? (size_t)(end - at) : kReplayChunk);
        long got = ReadLiveFile(&server->follower.file, at, chunk.data(), chunk.size());
        if (got <= 0) {
            EndReplay(client);
            break;
        }
        FeedLiveReader(&client->replay, chunk.data(), (size_t)got);
        FlushReplayBatch(client);
    }
}

// ---- Requests.

void Linger(const Client &client) {
    client->socket.async_read_some(net::buffer(client->discard),
                                   [client](const error_code &error, size_t) {
                                       if (error) {
                                           Drop(client);
                                       } else {
                                           Linger(client);
                                       }
                                   });
}

void Respond(const Client &client, http::status status, const std::string &type, std::string body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "kestrune-report");
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set(http::field::connection, "close");
    if (status == http::status::method_not_allowed) {
        response->set(http::field::allow, "GET");
    }
    response->set(http::field::content_type, type);
    response->body() = std::move(body);
    response->prepare_payload();
    ArmDeadline(client);
    http::async_write(client->socket, *response,
                      [client, response](const error_code &error, size_t) {
                          if (error) {
                              Drop(client);
                              return;
                          }
                          // What the client still sends (the rest of a huge
                          // header) is read and let go until it closes or the
                          // deadline passes: closed at once, the connection
                          // would be reset and the answer lost with it.
                          error_code ignored;
                          client->socket.shutdown(tcp::socket::shutdown_send, ignored);
                          Linger(client);
                      });
}

void RespondText(const Client &client, http::status status, const char *text) {
    Respond(client, status, "text/plain; charset=utf-8", std::string(text) + "\n");
}

bool EqualsIgnoringCase(beast::string_view a, const std::string &b) {
    return beast::iequals(a, beast::string_view(b.data(), b.size()));
}

// Reads what an event stream's client sends (nothing, as a rule) only to
// see it go.
void WatchStreamClose(const Client &client) {
    client->socket.async_read_some(net::buffer(client->discard),
                                   [client](const error_code &error, size_t) {
                                       if (error) {
                                           Drop(client);
                                           return;
                                       }
                                       WatchStreamClose(client);
                                   });
}

void StartStream(const Client &client) {
    LiveServer *server = client->server;
    size_t streams = 0;
    for (const Client &other : server->clients) {
        streams += other->stream ? 1 : 0;
    }
    if (streams >= kStreamsMax) {
        RespondText(client, http::status::service_unavailable, "Too many live pages are open.");
        return;
    }
    client->deadline.cancel();
    client->stream = true;
    Send(client, std::make_shared<const std::string>(
                     "HTTP/1.1 200 OK\r\nServer: kestrune-report\r\n"
                     "Content-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                     "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n"));
    std::string hello = "{\"log\":";
    AppendJsonText(&hello, server->logName);
    hello += ",\"version\":1}";
    Send(client, MakeEvent("hello", hello));
    Send(client, MakeEvent("status", StatusJson(server)));
    LiveRunStart start;
    if (FollowerRunStart(&server->follower, &start)) {
        LiveSink sink = {client.get(), OnReplayRun, OnReplayRow};
        StartLiveReader(&client->replay, start.offset, start.lines, start.number, sink);
        client->replayGeneration = server->follower.generation;
        client->replaying = true;
        PumpReplay(client);
    }
    WatchStreamClose(client);
}

void TakeRequest(const Client &client) {
    LiveServer *server = client->server;
    const http::request<http::empty_body> &request = client->parser->get();
    beast::string_view host = request[http::field::host];
    bool hostKnown = false;
    for (const std::string &known : server->hosts) {
        hostKnown = hostKnown || EqualsIgnoringCase(host, known);
    }
    beast::string_view target = request.target();
    std::string page = "/" + server->token + "/";
    std::string events = page + "events";
    bool isPage = target == beast::string_view(page.data(), page.size());
    bool isEvents = target == beast::string_view(events.data(), events.size());
    if (!hostKnown || (!isPage && !isEvents)) {
        RespondText(client, http::status::not_found, "Not found.");
    } else if (request.method() != http::verb::get) {
        RespondText(client, http::status::method_not_allowed, "Only GET.");
    } else if (isPage) {
        Respond(client, http::status::ok, "text/html; charset=utf-8", server->page);
    } else {
        StartStream(client);
    }
}

void ReadRequest(const Client &client) {
    client->parser.reset(new http::request_parser<http::empty_body>());
    client->parser->header_limit(kRequestHeaderMax);
    ArmDeadline(client);
    http::async_read(
        client->socket, client->buffer, *client->parser, [client](const error_code &error, size_t) {
            if (!client->open) {
                return;
            }
            if (error == http::error::header_limit || error == http::error::buffer_overflow) {
                RespondText(client, http::status::request_header_fields_too_large,
                            "The request's header is too large.");
            } else if (error == http::error::end_of_stream ||
                       error == net::error::operation_aborted ||
                       error == net::error::connection_reset || error == net::error::eof) {
                Drop(client);
            } else if (error) {
                RespondText(client, http::status::bad_request, "Bad request.");
            } else {
                TakeRequest(client);
            }
        });
}

void Accept(LiveServer *server) {
    server->acceptor.async_accept([server](const error_code &error, tcp::socket socket) {
        if (server->ending || !server->acceptor.is_open()) {
            return;
        }
        if (!error) {
            if (server->clients.size() >= kConnectionsMax) {
                error_code ignored;
                socket.close(ignored);
            } else {
                error_code ignored;
                socket.set_option(net::socket_base::send_buffer_size(kSocketSendBuffer), ignored);
                // Each event goes out as it is written, not held for the next.
                socket.set_option(tcp::no_delay(true), ignored);
                Client client = std::make_shared<LiveClient>(server, std::move(socket));
                client->self = client;
                server->clients.push_back(client);
                ReadRequest(client);
            }
            Accept(server);
            return;
        }
        server->acceptTimer.expires_after(kPollInterval);
        server->acceptTimer.async_wait([server](const error_code &failed) {
            if (!failed) {
                Accept(server);
            }
        });
    });
}

// ---- The follower's pace, the status, the end.

void SendStatus(LiveServer *server) {
    Broadcast(server, MakeEvent("status", StatusJson(server)), true);
}

void Poll(LiveServer *server) {
    if (server->ending) {
        return;
    }
    bool more = false;
    size_t done = 0;
    do {
        TurnToFileIfBehind(server);
        more = PollLogFollower(&server->follower, NowMs(server), kPollStep);
        FlushBatch(server);
        done += kPollStep;
    } while (more && done < kPollBytesMax && !server->ending);
    CollectBrowser();
    if (more) {
        // Much to catch up on: again at once, after the pages' turn.
        net::post(server->io, [server] { Poll(server); });
        return;
    }
    server->pollTimer.expires_after(kPollInterval);
    server->pollTimer.async_wait([server](const error_code &error) {
        if (!error) {
            Poll(server);
        }
    });
}

void StatusEverySecond(LiveServer *server) {
    server->statusTimer.expires_after(kStatusInterval);
    server->statusTimer.async_wait([server](const error_code &error) {
        if (!error && !server->ending) {
            uint64_t now = NowMs(server);
            for (const Client &client : std::vector<Client>(server->clients)) {
                if (client->stream && !client->queue.empty() && now - client->takenMs >= kStallMs) {
                    // Reset, not closed in order: what is still queued in
                    // the system for it would never reach it anyway.
                    error_code ignored;
                    client->socket.set_option(net::socket_base::linger(true, 0), ignored);
                    Drop(client);
                }
            }
            SendStatus(server);
            StatusEverySecond(server);
        }
    });
}

void KeepAlive(LiveServer *server) {
    server->keepaliveTimer.expires_after(kKeepaliveInterval);
    server->keepaliveTimer.async_wait([server](const error_code &error) {
        if (!error && !server->ending) {
            Broadcast(server, std::make_shared<const std::string>(": keepalive\n\n"), true);
            KeepAlive(server);
        }
    });
}

void End(LiveServer *server) {
    if (server->ending) {
        return;
    }
    server->ending = true;
    // Armed first: the last page to go cancels it, and the loop stops then.
    server->endTimer.expires_after(kEndGrace);
    server->endTimer.async_wait([server](const error_code &) {
        for (const Client &client : std::vector<Client>(server->clients)) {
            Drop(client);
        }
        // Under Wine a write to a page that took nothing may never report
        // its end, closed or not: the loop is not left waiting for it.
        server->io.stop();
    });
    error_code ignored;
    server->acceptor.close(ignored);
    server->pollTimer.cancel();
    server->acceptTimer.cancel();
    server->statusTimer.cancel();
    server->keepaliveTimer.cancel();
#ifndef _WIN32
    server->signals.cancel(ignored);
#endif
    FlushBatch(server);
    std::vector<Client> clients = server->clients;
    for (const Client &client : clients) {
        if (client->replaying) {
            EndReplay(client);
        }
        if (!client->stream) {
            Drop(client);
        }
    }
    // Each page's queue ends with "ended", and its stream once that is out.
    Broadcast(server, MakeEvent("status", StatusJson(server)), true);
    for (const Client &client : std::vector<Client>(server->clients)) {
        WriteNext(client);
    }
    if (server->clients.empty()) {
        server->endTimer.cancel(); // no page to wait for
    }
}

#ifdef _WIN32
// On the console's own thread.
void OnConsoleEnd(void *context) {
    LiveServer *server = (LiveServer *)context;
    net::post(server->io, [server] { End(server); });
}
#endif

void Say(FILE *stream, const std::string &text) {
    WriteText(stream, text.c_str());
    fflush(stream);
}

} // namespace

int RunLiveView(const LiveOptions *options) {
    PathKind kind = KindOfPath(options->log);
    if (kind == kPathFolder || kind == kPathDevice) {
        Say(stderr, std::string("Error: ") + options->log +
                        (kind == kPathFolder ? ": is a folder, not a log\n"
                                             : ": is a device or a pipe, not a log\n"));
        return 1;
    }
    char token[33];
    if (MakeLiveToken(token) != 0) {
        Say(stderr, "Error: no random numbers from the system for the page's address\n");
        return 1;
    }
    std::unique_ptr<LiveServer> owner(new LiveServer());
    LiveServer *server = owner.get();
    server->logName = options->log;
    server->token = token;
    server->page = MakeLivePage(options->log);

    const char *bindText = options->bind ? options->bind : "127.0.0.1";
    error_code error;
    net::ip::address address = net::ip::make_address(bindText, error);
    if (error) {
        Say(stderr, std::string("Error: --bind ") + bindText + ": not an IP address\n");
        return 1;
    }
    tcp::endpoint endpoint(address, options->port);
    server->acceptor.open(endpoint.protocol(), error);
    if (!error) {
        server->acceptor.bind(endpoint, error);
    }
    if (!error) {
        server->acceptor.listen(net::socket_base::max_listen_connections, error);
    }
    if (error) {
        Say(stderr, std::string("Error: cannot listen on ") + bindText + " port " +
                        std::to_string(options->port) + " (" + error.message() + ")\n");
        return 1;
    }
    uint16_t port = server->acceptor.local_endpoint().port();
    std::string portText = std::to_string(port);
    server->hosts = {"127.0.0.1:" + portText, "localhost:" + portText, "[::1]:" + portText};
    std::string shown = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    if (!address.is_unspecified()) {
        server->hosts.push_back(shown + ":" + portText);
    } else {
        // Every address: the page is opened on this computer's own.
        shown = address.is_v6() ? "[::1]" : "127.0.0.1";
    }
    if (!address.is_loopback()) {
        Say(stderr, std::string("Warning: listening on ") + bindText +
                        ", not only on this computer: anyone who can reach it and has the "
                        "address below can see the log.\n");
    }
    std::string url = "http://" + shown + ":" + portText + "/" + token + "/";

    LiveSink sink = {server, OnFollowerRun, OnFollowerRow};
    StartLogFollower(&server->follower, options->log, options->fresh, sink, OnFollowerChanged);

#ifdef _WIN32
    WatchConsoleEnd(OnConsoleEnd, server);
#else
    server->signals.add(SIGINT);
    server->signals.add(SIGTERM);
    server->signals.add(SIGHUP);
    server->signals.async_wait([server](const error_code &failed, int) {
        if (!failed) {
            End(server);
        }
    });
#endif
    Say(stdout, std::string("Live view of ") + options->log + ": " + url +
                    "\nPress Ctrl+C to end the live view.\n");
    if (!options->noBrowser && OpenInBrowser(url.c_str()) != 0) {
        Say(stdout, "No browser could be opened: open the address above in one.\n");
    }
    Accept(server);
    Poll(server);
    StatusEverySecond(server);
    KeepAlive(server);
    server->io.run();
    StopLogFollower(&server->follower);
    Say(stdout, "The live view has ended.\n");
    ConsoleEndDone();
    return 0;
}
