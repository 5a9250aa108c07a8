// Loads the virtual ECU as the logger does, by its undecorated entry-point
// names, and gives each test run a fresh working directory, where the library
// reads vecu.txt.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "j2534/j2534.h"
#include "test_clock.h"

struct VecuApi {
    PTOPEN Open;
    PTCLOSE Close;
    PTCONNECT Connect;
    PTDISCONNECT Disconnect;
    PTREADMSGS ReadMsgs;
    PTWRITEMSGS WriteMsgs;
    PTSTARTPERIODICMSG StartPeriodicMsg;
    PTSTOPPERIODICMSG StopPeriodicMsg;
    PTSTARTMSGFILTER StartMsgFilter;
    PTSTOPMSGFILTER StopMsgFilter;
    PTSETPROGRAMMINGVOLTAGE SetProgrammingVoltage;
    PTREADVERSION ReadVersion;
    PTGETLASTERROR GetLastError;
    PTIOCTL Ioctl;
};

extern const char *const kEntryPointNames[14];

// An entry point of the loaded library, or null.
void *VecuSymbol(const char *name);

// All entry points; null when the library or one of them is missing.
const VecuApi *LoadVecu();

// A CAN record: identifier (most significant byte first), then data.
PASSTHRU_MSG CanRecord(uint32_t id, std::initializer_list<uint8_t> data);

// A read-memory-by-address request to the ECU.
PASSTHRU_MSG ReadRequest(uint32_t address, int size, uint32_t id = 0x7E0);

uint32_t RecordId(const PASSTHRU_MSG &msg);

// The record's data bytes after the identifier.
std::vector<uint8_t> RecordPayload(const PASSTHRU_MSG &msg);

// Milliseconds on the monotonic clock since startUs (MonotonicMicroseconds).
double MillisecondsSince(int64_t startUs);

struct VecuTest : ::testing::Test {
    const VecuApi *api = nullptr;
    unsigned long device = 0;
    unsigned long channel = 0;

    void SetUp() override;
    void TearDown() override;

    // Closes what is open and moves to a fresh directory holding vecu.txt
    // with this text (no file when null): the next call starts a new run.
    void NewRun(const char *scenario);
    // Rewrites vecu.txt in the current directory.
    void WriteScenario(const char *scenario);
    // Opens the device and connects the CAN channel, asserting success.
    void OpenChannel();
    long AddFilter(unsigned long type, const std::vector<uint8_t> &mask,
                   const std::vector<uint8_t> &pattern, unsigned long *id = nullptr);
    // A pass filter for exactly this 11-bit identifier.
    long PassOnly(uint32_t id);
    long Request(uint32_t address, int size, uint32_t id = 0x7E0);
    long Read(PASSTHRU_MSG *msgs, unsigned long *count, unsigned long timeoutMs);
    // The lines of a file in the current directory.
    std::vector<std::string> FileLines(const char *name);

  private:
    std::string home_;
    std::string base_;
    int runs_ = 0;
};
