// The live view's follower: log.csv read as the logger appends to it.
//
// The report's log reader does the reading (what a row is, what is skipped
// and counted, a header's columns); the follower feeds it the file's new
// bytes as they come and tells each run and each complete row as JSON. A
// line not yet ended stays in the reader until its line end arrives, so only
// complete rows are ever told.
//
// It keeps no rows: besides the reader's per-run summaries, only the offsets
// where the runs' headers begin, so that a page that connects later can be
// given the current run again by reading the file from there (a LiveReader of
// its own, started at LogFollower::runOffset).
//
// The file is followed by its name: one that does not exist yet is waited
// for; one that gets shorter than what was read is read again from its start
// ("shrunk"); a name that leads to another file is that file, read from its
// start ("replaced").
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "live_file.h"
#include "log_reader.h"

// What a LiveReader tells, as it reads.
struct LiveSink {
    void *context;
    // A run begins: its number in the view, its header line and names.
    void (*run)(void *context, uint64_t number, const LogRun *run);
    // A complete row of run number: "[logid,et,v1,...]", a gap as null.
    void (*row)(void *context, uint64_t number, const std::string &json);
};

// Where a run's header begins: the file offset of its line, the lines
// before it, and the view's number of the run read from there.
struct LiveRunStart {
    uint64_t offset;
    uint64_t lines;
    uint64_t number;
};

// The log reader on a stretch of the file that starts at a line's start.
struct LiveReader {
    LogReader reader;
    LiveSink sink;
    uint64_t offset;    // the file offset of the next byte to read
    uint64_t lineStart; // where the line being read begins
    uint64_t firstLine; // lines of the file before where the reading began
    // The view's number of the reader's first run; the runs it tells after
    // that are numbered on from it.
    uint64_t firstNumber;
    uint64_t told; // runs told
    // Where each of the reader's runs has its header (a run that continues
    // another after ET went back has that run's header).
    std::vector<LiveRunStart> runStarts;
    std::string json; // the row being told
};

// Starts reading at offset, a line's start after lines lines; the first run
// told is numbered firstNumber.
void StartLiveReader(LiveReader *live, uint64_t offset, uint64_t lines, uint64_t firstNumber,
                     LiveSink sink);
// The next bytes of the file, from live->offset on.
void FeedLiveReader(LiveReader *live, const char *data, size_t size);
// *to reads on from where from stands (the same runs, numbers and line not
// yet ended), telling sink.
void CopyLiveReader(LiveReader *to, const LiveReader *from, LiveSink sink);

enum FollowState {
    kFollowWaiting,   // no file by that name yet
    kFollowFollowing, // reading it as it grows
    kFollowShrunk,    // it got shorter than what was read: read again from its start
    kFollowReplaced,  // the name leads to another file: read from its start
};

// "waiting", "following", "shrunk", "replaced".
const char *FollowStateName(FollowState state);

struct LogFollower {
    std::string path;
    bool fresh; // start at the next header, not at the last run's header
    LiveSink sink;
    // Called when the state changes (state is the new one).
    void (*changed)(void *context);

    FollowState state;
    uint64_t stateSinceMs; // when shrunk or replaced was said
    LiveFile file;         // open unless waiting
    LiveFileIdentity identity;
    uint64_t size;   // the file's size when last looked at
    bool polled;     // the view's first look at the file is over
    bool everOpened; // a file was followed: one found later is a replacement
    // Fresh: the lines up to the next header are passed over unread (from
    // inside a line, first, when passInLine).
    bool passing;
    bool passInLine;
    LiveReader live;
    uint64_t runs; // runs told in the view, over every file followed
    // Counts the times reading began afresh (a file opened, or one read again
    // from its start): a replay of the current run holds only within one.
    uint64_t generation;
    bool rowSeen;
    uint64_t lastRowMs; // when the last row was taken
    uint64_t nowMs;     // the poll's time
    std::vector<char> chunk;
};

// Sets the follower up for path; nothing is read until PollLogFollower.
void StartLogFollower(LogFollower *follower, const char *path, bool fresh, LiveSink sink,
                      void (*changed)(void *context));
// Reads what the file gained since the last poll (or looks for it), at most
// limit bytes, telling runs and rows on the way; nowMs is a monotonic time.
// Returns whether bytes are left to read.
bool PollLogFollower(LogFollower *follower, uint64_t nowMs, size_t limit);
void StopLogFollower(LogFollower *follower);

// Where the current run's header begins (the last header read), for a page
// that connects now; false when no run has begun on this file.
bool FollowerRunStart(const LogFollower *follower, LiveRunStart *start);

// The bytes read so far (the file's offset reached).
uint64_t FollowerRead(const LogFollower *follower);
// Whether the follower reads its file's lines into its reader now (it is
// not waiting for the file nor passing over lines to the next header), so
// that a copy of its reader may read on from the file.
bool FollowerReading(const LogFollower *follower);
// The lines skipped on this file, and the file's line number of the first (0: none).
uint64_t FollowerSkipped(const LogFollower *follower);
uint64_t FollowerFirstSkippedLine(const LogFollower *follower);

// Appends text as a JSON string, quoted; bytes of 0x80 and above as the
// Latin-1 characters they are (as the report shows a log's names).
void AppendJsonLatin1(std::string *json, const char *text, size_t length);
