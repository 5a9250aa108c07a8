/*
 * Speaks just enough HTTP over blocking loopback sockets to fetch one answer or follow an event
 * stream. Reads wait in poll against a monotonic deadline fixed once per call, so bytes that
 * trickle in do not extend the wait. OpenEventStream must come first: it splits the header off and
 * leaves what follows it in the client's buffer, from which NextEvent cuts events before it reads
 * more. CloseEventStream then releases the socket.
 */
#include "live_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_clock.h"

namespace {

const size_t kAnswerMax = 16 << 20;

// Widened before multiplying, so a timeout above about 2147 seconds does not overflow int.
int64_t DeadlineAfter(int timeoutMs) {
    return MonotonicMicroseconds() + (int64_t)timeoutMs * 1000;
}

// Waits for fd to be readable until deadline: true when it is.
bool Readable(int fd, int64_t deadline) {
    for (;;) {
        // Worked out anew each round, so a wait cut short by a signal (EINTR) resumes with the
        // time that is left. Less than a whole millisecond counts as none.
        int64_t left = (deadline - MonotonicMicroseconds()) / 1000;
        if (left <= 0) {
            return false;
        }
        struct pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, (int)left);
        // Also true on a hangup or error; the recv that follows then reports the end.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Appends what fd has to *text: false at its end or an error.
bool ReadSome(int fd, std::string *text, size_t most = 1 << 16) {
    char chunk[1 << 16];
    ssize_t got = recv(fd, chunk, most > 0 && most < sizeof chunk ? most : sizeof chunk, 0);
    if (got <= 0) {
        return false;
    }
    text->append(chunk, (size_t)got);
    return true;
}

bool SendAll(int fd, const std::string &text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // send may take just a part, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a SIGPIPE that would kill the test process.
        ssize_t done = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (done <= 0) {
            return false;
        }
        sent += (size_t)done;
    }
    return true;
}

} // namespace

bool FindLiveAddress(const std::string &text, LiveAddress *address) {
    const std::string start = "http://127.0.0.1:";
    size_t at = text.find(start);
    if (at == std::string::npos) {
        return false;
    }
    at += start.size();
    size_t slash = text.find('/', at);
    size_t end = slash == std::string::npos ? slash : text.find('/', slash + 1);
    if (end == std::string::npos) {
        return false;
    }
    address->port = atoi(text.substr(at, slash - at).c_str());
    address->token = text.substr(slash + 1, end - slash - 1);
    return address->port > 0 && address->token.size() == 32;
}

int ConnectLoopback(int port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Set before connect, because TCP settles its window scaling in the handshake.
    if (receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&to, sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Exchange(int port, const std::string &request, int timeoutMs) {
    std::string answer;
    int fd = ConnectLoopback(port);
    if (fd < 0) {
        return answer;
    }
    int64_t deadline = DeadlineAfter(timeoutMs);
    // The server may answer and close before all of a huge request is sent.
    SendAll(fd, request);
    while (answer.size() < kAnswerMax && Readable(fd, deadline) && ReadSome(fd, &answer)) {
    }
    close(fd);
    return answer;
}

int StatusOf(const std::string &answer) {
    // "HTTP/1.1 404" is 12 characters: 9 of prefix and 3 of status, taken from offset 9.
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) {
        return 0;
    }
    return atoi(answer.substr(9, 3).c_str());
}

std::string GetRequest(const std::string &path, const std::string &host) {
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    if (!host.empty()) {
        request += "Host: " + host + "\r\n";
    }
    // Asks the server to close after answering, which is what ends the loop in Exchange before its
    // deadline.
    return request + "Connection: close\r\n\r\n";
}

int OpenEventStream(SseClient *client, const LiveAddress *address, int timeoutMs,
                    int receiveBuffer) {
    client->fd = ConnectLoopback(address->port, receiveBuffer);
    // Clears what an earlier stream left; readPiece and pauseMs keep their values.
    client->buffer.clear();
    client->status = 0;
    client->header.clear();
    client->closed = client->fd < 0;
    if (client->fd < 0) {
        return 0;
    }
    std::string host = "127.0.0.1:" + std::to_string(address->port);
    std::string request = "GET /" + address->token + "/events HTTP/1.1\r\nHost: " + host +
                          "\r\nAccept: text/event-stream\r\n\r\n";
    if (!SendAll(client->fd, request)) {
        client->closed = true;
        return 0;
    }
    int64_t deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        size_t end = client->buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            client->header = client->buffer.substr(0, end + 4);
            // Events may arrive in the same read as the header, so the rest stays for NextEvent.
            client->buffer.erase(0, end + 4);
            client->status = StatusOf(client->header);
            return client->status;
        }
        if (!Readable(client->fd, deadline) || !ReadSome(client->fd, &client->buffer)) {
            client->closed = true;
            // A status line that came without the header's end is still returned, though
            // client->status stays 0.
            return StatusOf(client->buffer);
        }
    }
}

bool NextEvent(SseClient *client, SseEvent *event, int timeoutMs) {
    int64_t deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        // Buffered events go out before closed or the deadline is looked at, so those that came
        // ahead of the close are not lost.
        size_t end = client->buffer.find("\n\n");
        while (end != std::string::npos) {
            std::string block = client->buffer.substr(0, end);
            client->buffer.erase(0, end + 2);
            event->name.clear();
            event->data.clear();
            size_t start = 0;
            // For "event: status\ndata: {}" the first line ends at 13 and gives the name "status";
            // the next starts at 14, finds no newline and gives "{}".
            while (start <= block.size()) {
                size_t stop = block.find('\n', start);
                std::string line =
                    block.substr(start, stop == std::string::npos ? stop : stop - start);
                if (line.compare(0, 7, "event: ") == 0) {
                    event->name = line.substr(7);
                } else if (line.compare(0, 6, "data: ") == 0) {
                    event->data += line.substr(6);
                }
                if (stop == std::string::npos) {
                    break;
                }
                start = stop + 1;
            }
            if (!event->name.empty()) {
                return true;
            }
            end = client->buffer.find("\n\n"); // a comment
        }
        if (client->closed) {
            return false;
        }
        // Leaves closed as it was, which lets a caller tell a timeout from an ended stream.
        if (!Readable(client->fd, deadline)) {
            return false;
        }
        if (!ReadSome(client->fd, &client->buffer, client->readPiece)) {
            client->closed = true;
        }
        if (client->pauseMs > 0) {
            usleep((useconds_t)client->pauseMs * 1000);
        }
    }
}

bool WaitUntilLetGo(const SseClient *client, int timeoutMs) {
    int64_t deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        int64_t left = (deadline - MonotonicMicroseconds()) / 1000;
        if (left <= 0) {
            return false;
        }
        // No events are asked for, so unread data does not wake poll; POLLERR and POLLHUP are
        // reported regardless.
        struct pollfd watched = {client->fd, 0, 0};
        if (poll(&watched, 1, (int)left) > 0) {
            return (watched.revents & (POLLERR | POLLHUP)) != 0;
        }
    }
}

void CloseEventStream(SseClient *client) {
    if (client->fd >= 0) {
        close(client->fd);
    }
    // Makes a second call harmless, since the number may by then belong to another descriptor.
    client->fd = -1;
}
