#include "log_follower.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

const char kHeaderPrefix[] = "LogID,ET,";
const size_t kHeaderPrefixLength = sizeof kHeaderPrefix - 1;
const size_t kChunk = 1 << 16;
// How long "shrunk" and "replaced" are said before "following" again.
const uint64_t kNoticeMs = 2000;

// Where each run not yet noted has its header: the line being read, or for
// a run that continues another, that run's header.
void NoteNewRuns(LiveReader *live) {
    const std::vector<LogRun> &runs = live->reader.runs;
    while (live->runStarts.size() < runs.size()) {
        const LogRun &run = runs[live->runStarts.size()];
        if (run.continued && !live->runStarts.empty()) {
            live->runStarts.push_back(live->runStarts.back());
        } else {
            // Every run before it has been told by now: it is the next.
            LiveRunStart start = {live->lineStart, live->firstLine + run.headerLine - 1,
                                  live->firstNumber + live->told};
            live->runStarts.push_back(start);
        }
    }
}

// LogID as JSON: its text as logged when that is JSON, a gap as null.
void AppendLogId(std::string *json, const LogReader *reader) {
    const char *line = reader->lineText;
    size_t length = reader->lineLength;
    const char *comma = (const char *)memchr(line, ',', length);
    size_t end = comma ? (size_t)(comma - line) : length;
    size_t start = 0;
    while (start < end && (line[start] == ' ' || line[start] == '\t')) {
        start++;
    }
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) {
        end--;
    }
    double value = reader->row.empty() ? NAN : reader->row[0];
    if (IsJsonNumber(line + start, end - start)) {
        json->append(line + start, end - start);
    } else if (isfinite(value)) {
        char text[32];
        int written = snprintf(text, sizeof text, "%.17g", value);
        json->append(text, (size_t)written);
    } else {
        json->append("null");
    }
}

void OnLogEvent(void *context, LogEvent event, const LogReader *reader) {
    LiveReader *live = (LiveReader *)context;
    if (event == kLogRunStarted) {
        NoteNewRuns(live);
        live->told++;
        live->sink.run(live->sink.context, live->firstNumber + live->told - 1,
                       &reader->runs.back());
        return;
    }
    std::string *json = &live->json;
    json->assign("[");
    AppendLogId(json, reader);
    json->push_back(',');
    // "ET,v1,...," without its last ",".
    json->append(reader->rowJson.data(), reader->rowJson.size() - 1);
    json->push_back(']');
    live->sink.row(live->sink.context, live->firstNumber + live->told - 1, *json);
}

// The follower's own sink around the caller's: it counts the runs and notes
// the rows' time.
void FollowerRun(void *context, uint64_t number, const LogRun *run) {
    LogFollower *follower = (LogFollower *)context;
    follower->runs = number;
    follower->sink.run(follower->sink.context, number, run);
}

void FollowerRow(void *context, uint64_t number, const std::string &json) {
    LogFollower *follower = (LogFollower *)context;
    follower->rowSeen = true;
    follower->lastRowMs = follower->nowMs;
    follower->sink.row(follower->sink.context, number, json);
}

// Says the new state; always after reading began afresh (a file shrunk twice
// is said twice), so that the pages drop what they read of the old bytes.
void SetState(LogFollower *follower, FollowState state, uint64_t nowMs, bool afresh = false) {
    if (follower->state == state && !afresh) {
        return;
    }
    follower->state = state;
    follower->stateSinceMs = nowMs;
    if (follower->changed) {
        follower->changed(follower->sink.context);
    }
}

void StartReadingAt(LogFollower *follower, uint64_t offset, uint64_t lines) {
    LiveSink own = {follower, FollowerRun, FollowerRow};
    StartLiveReader(&follower->live, offset, lines, follower->runs + 1, own);
    follower->passing = false;
    follower->generation++;
}

// Looks through the file up to size for the last line that begins a run:
// *offset and *lines (the lines before it) when there is one, and *total
// the lines in all; *inLine when size ends inside a line. -1 on a read error.
int FindLastHeader(LogFollower *follower, uint64_t size, uint64_t *offset, uint64_t *lines,
                   uint64_t *total, bool *inLine) {
    *offset = 0;
    *lines = 0;
    uint64_t count = 0;
    uint64_t lineStart = 0;
    size_t match = 0; // of the prefix, at a line's start; kHeaderPrefixLength + 1: none
    const size_t kNone = kHeaderPrefixLength + 1;
    uint64_t at = 0;
    char *buffer = follower->chunk.data();
    while (at < size) {
        size_t want = size - at < kChunk ? (size_t)(size - at) : kChunk;
        long got = ReadLiveFile(&follower->file, at, buffer, want);
        if (got <= 0) {
            return got == 0 ? 0 : -1;
        }
        size_t i = 0;
        while (i < (size_t)got) {
            if (match < kHeaderPrefixLength) {
                if (buffer[i] == kHeaderPrefix[match]) {
                    match++;
                    i++;
                    if (match == kHeaderPrefixLength) {
                        *offset = lineStart;
                        *lines = count;
                        match = kNone;
                    }
                    continue;
                }
                match = kNone;
            }
            const char *newline = (const char *)memchr(buffer + i, '\n', (size_t)got - i);
            if (newline == nullptr) {
                i = (size_t)got;
                break;
            }
            i = (size_t)(newline - buffer) + 1;
            count++;
            lineStart = at + i;
            match = 0;
        }
        at += (uint64_t)got;
    }
    *total = count;
    *inLine = size > 0 && !(match == 0 && lineStart == size);
    return 0;
}

// Opens the file and chooses where to read from: the last run's header (or,
// fresh, the next header) when the view starts, else the file's start.
int Open(LogFollower *follower, bool viewStart) {
    if (OpenLiveFile(follower->path.c_str(), &follower->file) != 0) {
        return -1;
    }
    uint64_t size = 0;
    if (StatLiveFile(&follower->file, &follower->identity, &size) != 0) {
        CloseLiveFile(&follower->file);
        return -1;
    }
    follower->size = size;
    if (!viewStart) {
        StartReadingAt(follower, 0, 0);
        return 0;
    }
    uint64_t offset = 0;
    uint64_t lines = 0;
    uint64_t total = 0;
    bool inLine = false;
    if (FindLastHeader(follower, size, &offset, &lines, &total, &inLine) != 0) {
        CloseLiveFile(&follower->file);
        return -1;
    }
    if (!follower->fresh) {
        StartReadingAt(follower, offset, lines);
        return 0;
    }
    // Fresh: nothing read; the lines after the end are passed over up to
    // the next header (the rest of a line the end cuts, first).
    StartReadingAt(follower, size, total);
    follower->passing = true;
    follower->passInLine = inLine;
    return 0;
}

void Close(LogFollower *follower) {
    CloseLiveFile(&follower->file);
}

// Fresh: passes over whole lines up to one that begins a run, from which the
// reader starts. Reads up to limit bytes; returns what it read.
size_t Pass(LogFollower *follower, size_t limit) {
    LiveReader *live = &follower->live;
    char *buffer = follower->chunk.data();
    size_t done = 0;
    while (follower->passing && live->offset < follower->size && done < limit) {
        uint64_t left = follower->size - live->offset;
        size_t want = left < kChunk ? (size_t)left : kChunk;
        long got = ReadLiveFile(&follower->file, live->offset, buffer, want);
        if (got <= 0) {
            break;
        }
        size_t i = 0;
        while (i < (size_t)got) {
            const char *newline = (const char *)memchr(buffer + i, '\n', (size_t)got - i);
            if (!follower->passInLine) {
                size_t length = newline ? (size_t)(newline - buffer) - i : (size_t)got - i;
                bool header = length >= kHeaderPrefixLength &&
                              memcmp(buffer + i, kHeaderPrefix, kHeaderPrefixLength) == 0;
                // A header, or the start of a line too short to tell yet
                // (it may be a header being written): read from there.
                if (header || (newline == nullptr && length < kHeaderPrefixLength)) {
                    live->offset += i;
                    live->lineStart = live->offset;
                    follower->passing = !header;
                    return done + i;
                }
            }
            if (newline == nullptr) {
                follower->passInLine = true;
                i = (size_t)got;
                break;
            }
            i = (size_t)(newline - buffer) + 1;
            live->firstLine++;
            follower->passInLine = false;
        }
        live->offset += (uint64_t)got;
        live->lineStart = live->offset;
        done += (size_t)got;
    }
    return done;
}

bool SameFile(const LiveFileIdentity *a, const LiveFileIdentity *b) {
    return a->device == b->device && a->file == b->file;
}

} // namespace

void AppendJsonLatin1(std::string *json, const char *text, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    json->push_back('"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            json->push_back('\\');
            json->push_back((char)c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[7] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], '\0'};
            json->append(escape, 6);
        } else {
            json->push_back((char)c);
        }
    }
    json->push_back('"');
}

void StartLiveReader(LiveReader *live, uint64_t offset, uint64_t lines, uint64_t firstNumber,
                     LiveSink sink) {
    StartLogReader(&live->reader, OnLogEvent, live);
    live->reader.wantRowJson = true;
    live->sink = sink;
    live->offset = offset;
    live->lineStart = offset;
    live->firstLine = lines;
    live->firstNumber = firstNumber;
    live->told = 0;
    live->runStarts.clear();
}

void FeedLiveReader(LiveReader *live, const char *data, size_t size) {
    // Line by line, so that a run's header is known to begin at the line's
    // start.
    size_t start = 0;
    while (start < size) {
        const char *newline = (const char *)memchr(data + start, '\n', size - start);
        size_t end = newline ? (size_t)(newline - data) + 1 : size;
        ReadLogChunk(&live->reader, data + start, end - start);
        NoteNewRuns(live);
        live->offset += end - start;
        if (newline) {
            live->lineStart = live->offset;
        }
        start = end;
    }
}

void CopyLiveReader(LiveReader *to, const LiveReader *from, LiveSink sink) {
    *to = *from;
    to->reader.context = to;
    to->reader.lineText = nullptr;
    to->reader.lineLength = 0;
    to->sink = sink;
}

const char *FollowStateName(FollowState state) {
    switch (state) {
    case kFollowWaiting:
        return "waiting";
    case kFollowFollowing:
        return "following";
    case kFollowShrunk:
        return "shrunk";
    case kFollowReplaced:
        return "replaced";
    }
    return "following";
}

void StartLogFollower(LogFollower *follower, const char *path, bool fresh, LiveSink sink,
                      void (*changed)(void *context)) {
    follower->path = path;
    follower->fresh = fresh;
    follower->sink = sink;
    follower->changed = changed;
    follower->state = kFollowWaiting;
    follower->stateSinceMs = 0;
    follower->file.handle = -1;
    follower->identity = LiveFileIdentity{0, 0};
    follower->size = 0;
    follower->passing = false;
    follower->passInLine = false;
    follower->runs = 0;
    follower->generation = 0;
    follower->rowSeen = false;
    follower->lastRowMs = 0;
    follower->everOpened = false;
    follower->polled = false;
    follower->nowMs = 0;
    follower->chunk.assign(kChunk, '\0');
    LiveSink own = {follower, FollowerRun, FollowerRow};
    StartLiveReader(&follower->live, 0, 0, 1, own);
}

bool PollLogFollower(LogFollower *follower, uint64_t nowMs, size_t limit) {
    follower->nowMs = nowMs;
    if ((follower->state == kFollowShrunk || follower->state == kFollowReplaced) &&
        nowMs - follower->stateSinceMs >= kNoticeMs) {
        SetState(follower, kFollowFollowing, nowMs);
    }
    if (follower->file.handle == -1) {
        // A file that appears after the view began is read from its start.
        bool viewStart = !follower->polled;
        follower->polled = true;
        if (Open(follower, viewStart) != 0) {
            SetState(follower, kFollowWaiting, nowMs);
            return false;
        }
        bool again = follower->everOpened;
        follower->everOpened = true;
        SetState(follower, again ? kFollowReplaced : kFollowFollowing, nowMs, true);
    } else {
        LiveFileIdentity named;
        if (IdentityOfPath(follower->path.c_str(), &named) != 0) {
            if (!kLiveFileOutlivesItsName) {
                Close(follower);
                SetState(follower, kFollowWaiting, nowMs);
                return false;
            }
        } else if (!SameFile(&named, &follower->identity)) {
            Close(follower);
            if (Open(follower, false) != 0) {
                SetState(follower, kFollowWaiting, nowMs);
                return false;
            }
            SetState(follower, kFollowReplaced, nowMs, true);
        }
    }
    LiveFileIdentity identity;
    uint64_t size = 0;
    if (StatLiveFile(&follower->file, &identity, &size) != 0) {
        return false;
    }
    follower->size = size;
    if (size < follower->live.offset) {
        StartReadingAt(follower, 0, 0);
        SetState(follower, kFollowShrunk, nowMs, true);
    }
    size_t done = 0;
    if (follower->passing) {
        done = Pass(follower, limit);
    }
    LiveReader *live = &follower->live;
    char *buffer = follower->chunk.data();
    while (!follower->passing && live->offset < size && done < limit) {
        uint64_t left = size - live->offset;
        size_t want = left < kChunk ? (size_t)left : kChunk;
        long got = ReadLiveFile(&follower->file, live->offset, buffer, want);
        if (got <= 0) {
            break;
        }
        FeedLiveReader(live, buffer, (size_t)got);
        done += (size_t)got;
    }
    return done >= limit && live->offset < size;
}

void StopLogFollower(LogFollower *follower) {
    Close(follower);
}

bool FollowerRunStart(const LogFollower *follower, LiveRunStart *start) {
    if (follower->file.handle == -1 || follower->live.runStarts.empty()) {
        return false;
    }
    *start = follower->live.runStarts.back();
    return true;
}

uint64_t FollowerRead(const LogFollower *follower) {
    return follower->live.offset;
}

bool FollowerReading(const LogFollower *follower) {
    return follower->file.handle != -1 && !follower->passing;
}

uint64_t FollowerSkipped(const LogFollower *follower) {
    return follower->live.reader.skippedLines;
}

uint64_t FollowerFirstSkippedLine(const LogFollower *follower) {
    uint64_t first = follower->live.reader.firstSkippedLine;
    return first == 0 ? 0 : follower->live.firstLine + first;
}
