// The live view's follower on a real file that grows, shrinks and is
// replaced: complete rows only, where it starts, runs, damaged lines, and the
// replay of the current run for a page that connects later.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_follower.h"
#include "temp_folder.h"

namespace {

// Every run and row told, one line each: "run N LogID,ET,A," or "row N [..]".
struct Told {
    std::string text;
    const LogFollower *follower;
    std::vector<std::string> states; // each change, as it was said
};

void TellRun(void *context, uint64_t number, const LogRun *run) {
    ((Told *)context)->text += "run " + std::to_string(number) + " " + run->header + "\n";
}

void TellRow(void *context, uint64_t number, const std::string &json) {
    ((Told *)context)->text += "row " + std::to_string(number) + " " + json + "\n";
}

struct FollowerTest : testing::Test {
    char folder[512];
    std::string path;
    LogFollower follower;
    Told told;
    uint64_t nowMs = 0;

    void SetUp() override {
        ASSERT_EQ(0, MakeTempFolder("kestrune-follower", folder, sizeof folder));
        path = std::string(folder) + "/log.csv";
    }
    void TearDown() override {
        StopLogFollower(&follower);
        RemoveTree(folder);
    }
    static void Changed(void *context) {
        Told *t = (Told *)context;
        t->states.push_back(FollowStateName(t->follower->state));
    }
    void Start(bool fresh) {
        told.follower = &follower;
        LiveSink sink = {&told, TellRun, TellRow};
        StartLogFollower(&follower, path.c_str(), fresh, sink, Changed);
    }
    // Polls until nothing is left to read; what was told since the last call.
    std::string Poll(uint64_t advanceMs = 100) {
        nowMs += advanceMs;
        told.text.clear();
        while (PollLogFollower(&follower, nowMs, 1 << 20)) {
        }
        return told.text;
    }
    void Write(const char *mode, const std::string &bytes, const std::string &to = "") {
        FILE *file = fopen(to.empty() ? path.c_str() : to.c_str(), mode);
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
        fclose(file);
    }
    void Append(const std::string &bytes) {
        Write("ab", bytes);
    }
};

const char kRunA[] = "LogID,ET,A,\r\n1, 0.00, 1.50, \r\n2, 0.10, 2.50, \r\n";
const char kRunB[] = "LogID,ET,B,C,\r\n1, 0.00, 3.00, nan, \r\n";

// Where the view starts, for the file as it is when the view starts and what
// the logger appends after.
TEST_F(FollowerTest, StartsAtTheLastRunsHeaderOrFreshAtTheNextHeader) {
    struct StartCase {
        const char *what;
        bool exists;
        std::string before;
        bool fresh;
        std::string atStart; // told at the first poll
        std::string after;   // appended
        std::string then;    // told after it
    } cases[] = {
        {"the last run", true, std::string(kRunA) + kRunB, false,
         "run 1 LogID,ET,B,C,\nrow 1 [1,0.00,3.00,null]\n", "2, 0.10, 4.00, 5.00, \r\n",
         "row 1 [2,0.10,4.00,5.00]\n"},
        {"fresh: the next run", true, std::string(kRunA) + kRunB, true, "",
         "2, 0.10, 4.00, 5.00, \r\nLogID,ET,D,\r\n1, 0.00, 9.25, \r\n",
         "run 1 LogID,ET,D,\nrow 1 [1,0.00,9.25]\n"},
        // The rest of a cut line is no start, even when it reads as a header.
        {"fresh: after a line cut at the end", true, std::string(kRunA) + "3, 0.2", true, "",
         "LogID,ET,X,\r\nLogID,ET,E,\r\n1, 0.00, 1.00, \r\n",
         "run 1 LogID,ET,E,\nrow 1 [1,0.00,1.00]\n"},
        {"no header yet", true, "1, 0.00, 1.00, \r\n", false, "", kRunA,
         "run 1 LogID,ET,A,\nrow 1 [1,0.00,1.50]\nrow 1 [2,0.10,2.50]\n"},
        // A log that appears after the view began is all new.
        {"no file yet", false, "", false, "", std::string(kRunA) + kRunB,
         "run 1 LogID,ET,A,\nrow 1 [1,0.00,1.50]\nrow 1 [2,0.10,2.50]\n"
         "run 2 LogID,ET,B,C,\nrow 2 [1,0.00,3.00,null]\n"},
        {"fresh, no file yet", false, "", true, "", kRunA,
         "run 1 LogID,ET,A,\nrow 1 [1,0.00,1.50]\nrow 1 [2,0.10,2.50]\n"},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.what);
        remove(path.c_str());
        if (c.exists) {
            Write("wb", c.before);
        }
        Start(c.fresh);
        EXPECT_EQ(c.atStart, Poll());
        EXPECT_EQ(c.exists ? kFollowFollowing : kFollowWaiting, follower.state);
        Append(c.after);
        EXPECT_EQ(c.then, Poll());
        EXPECT_EQ(kFollowFollowing, follower.state);
        StopLogFollower(&follower);
    }
}

// A row is told once its line end is in the file, however the bytes come.
TEST_F(FollowerTest, TellsOnlyCompleteRowsAndEachHeaderAsANewRun) {
    Write("wb", "");
    Start(false);
    EXPECT_EQ("", Poll());
    const std::string bytes = std::string(kRunA) + kRunB + "2, 0.10, 7.00, -8.50, \r\n";
    std::string all;
    for (size_t at = 0; at < bytes.size(); at++) {
        Append(bytes.substr(at, 1));
        std::string now = Poll();
        if (!now.empty()) {
            // Only at a line end.
            EXPECT_EQ('\n', bytes[at]) << "told at byte " << at << ": " << now;
        }
        all += now;
    }
    EXPECT_EQ("run 1 LogID,ET,A,\nrow 1 [1,0.00,1.50]\nrow 1 [2,0.10,2.50]\n"
              "run 2 LogID,ET,B,C,\nrow 2 [1,0.00,3.00,null]\nrow 2 [2,0.10,7.00,-8.50]\n",
              all);
    EXPECT_EQ(bytes.size(), FollowerRead(&follower));
    EXPECT_EQ(0u, FollowerSkipped(&follower));
}

// Damaged lines are skipped and counted by their line in the file, also
// when the view began further down it.
TEST_F(FollowerTest, CountsDamagedLinesByTheirLineInTheFile) {
    Write("wb", std::string(kRunA) + kRunA); // the second header is line 4
    Start(false);
    EXPECT_EQ("run 1 LogID,ET,A,\nrow 1 [1,0.00,1.50]\nrow 1 [2,0.10,2.50]\n", Poll());
    Append("3, 0.20, \r\n"
           "4, 0.30, 1.00, 2.00, \r\n"
           "\x01garbage\r\n"
           "5, 0.40, 5.00, \r\n");
    EXPECT_EQ("row 1 [5,0.40,5.00]\n", Poll());
    EXPECT_EQ(3u, FollowerSkipped(&follower));
    EXPECT_EQ(7u, FollowerFirstSkippedLine(&follower));
}

// A file that gets shorter, or another file under the name, is read again
// from its start, said as such for a while, the runs numbered on.
TEST_F(FollowerTest, FollowsAShrunkOrReplacedFileFromItsStart) {
    Write("wb", std::string(kRunA) + kRunB);
    Start(false);
    EXPECT_EQ("run 1 LogID,ET,B,C,\nrow 1 [1,0.00,3.00,null]\n", Poll());

    Write("wb", "LogID,ET,S,\r\n1, 0.00, 1.00, \r\n"); // shorter, the same file
    EXPECT_EQ("run 2 LogID,ET,S,\nrow 2 [1,0.00,1.00]\n", Poll());
    EXPECT_EQ(kFollowShrunk, follower.state);
    EXPECT_EQ("", Poll(1000));
    EXPECT_EQ(kFollowShrunk, follower.state);
    EXPECT_EQ("", Poll(1000));
    EXPECT_EQ(kFollowFollowing, follower.state);

    // A file of the same length moved over the name: told apart by its identity.
    std::string other = std::string(folder) + "/other.csv";
    Write("wb", std::string(kRunB) + kRunA, other);
    ASSERT_EQ(0, rename(other.c_str(), path.c_str()));
    EXPECT_EQ("run 3 LogID,ET,B,C,\nrow 3 [1,0.00,3.00,null]\n"
              "run 4 LogID,ET,A,\nrow 4 [1,0.00,1.50]\nrow 4 [2,0.10,2.50]\n",
              Poll());
    EXPECT_EQ(kFollowReplaced, follower.state);

    // Removed: the file already open is followed on (on Linux, where a log
    // renamed while the logger writes it grows on), until a new one comes.
    ASSERT_EQ(0, remove(path.c_str()));
    EXPECT_EQ("", Poll());
    EXPECT_EQ(kFollowReplaced, follower.state);
    Write("wb", kRunA);
    EXPECT_EQ("run 5 LogID,ET,A,\nrow 5 [1,0.00,1.50]\nrow 5 [2,0.10,2.50]\n", Poll(3000));
    EXPECT_EQ(kFollowReplaced, follower.state);
    EXPECT_EQ(std::vector<std::string>(
                  {"following", "shrunk", "following", "replaced", "following", "replaced"}),
              told.states);
}

// A page that connects later reads the file again from the current run's
// header, up to where the follower stands: the same runs and rows, numbered
// the same, also after ET went back (a run of its own under the same header).
TEST_F(FollowerTest, TheCurrentRunReadAgainGivesWhatWasTold) {
    Write("wb", std::string(kRunB) + kRunA + "3, 0.20, 3.50, \r\n");
    Start(false);
    std::string live = Poll();
    Append("4, 0.05, 4.50, \r\n5, 0.06, 5.50, \r\n6, 0.0"); // ET back; a row cut
    live += Poll();
    EXPECT_EQ("run 1 LogID,ET,A,\nrow 1 [1,0.00,1.50]\nrow 1 [2,0.10,2.50]\nrow 1 [3,0.20,3.50]\n"
              "run 2 LogID,ET,A,\nrow 2 [4,0.05,4.50]\nrow 2 [5,0.06,5.50]\n",
              live);

    LiveRunStart start;
    ASSERT_TRUE(FollowerRunStart(&follower, &start));
    EXPECT_EQ(strlen(kRunB), start.offset);
    EXPECT_EQ(2u, start.lines);
    EXPECT_EQ(1u, start.number);
    Told again;
    LiveReader replay;
    StartLiveReader(&replay, start.offset, start.lines, start.number,
                    LiveSink{&again, TellRun, TellRow});
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    std::string bytes(FollowerRead(&follower), '\0');
    ASSERT_EQ(bytes.size(), fread(&bytes[0], 1, bytes.size(), file));
    fclose(file);
    // In pieces of any size.
    for (size_t at = start.offset; at < bytes.size(); at += 5) {
        FeedLiveReader(&replay, bytes.data() + at, std::min<size_t>(5, bytes.size() - at));
    }
    EXPECT_EQ(live, again.text);

    // The rest of the cut row comes.
    Append("7, 6.50, \r\n");
    EXPECT_EQ("row 2 [6,0.07,6.50]\n", Poll());
}

} // namespace
