/*
 * Loads the simulated PassThru library at run time and gives the tests a fixture for driving it
 * through its C entry points. SetUp resolves the functions, makes a temporary folder and starts a
 * first run without a scenario; each NewRun closes the device and moves to a fresh subfolder. A
 * test then writes its scenario, calls OpenChannel, and sends and reads through the device and
 * channel kept in the fixture. Scenario and trace files are found through the working directory,
 * which belongs to the whole process, so two of these tests cannot run side by side in one
 * process.
 */
#include "vecu_harness.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

#include "file_bytes.h"
#include "temp_folder.h"

// LoadVecu picks these by position, so the order has to match its indexes. A swapped pair would
// still resolve but put a function in a slot of another type.
const char *const kEntryPointNames[14] = {"PassThruOpen",
                                          "PassThruClose",
                                          "PassThruConnect",
                                          "PassThruDisconnect",
                                          "PassThruReadMsgs",
                                          "PassThruWriteMsgs",
                                          "PassThruStartPeriodicMsg",
                                          "PassThruStopPeriodicMsg",
                                          "PassThruStartMsgFilter",
                                          "PassThruStopMsgFilter",
                                          "PassThruSetProgrammingVoltage",
                                          "PassThruReadVersion",
                                          "PassThruGetLastError",
                                          "PassThruIoctl"};

namespace {

void *Library() {
    // Loaded once and never closed, so the library's own state lives on from test to test. A
    // failed load is remembered as null and not tried again. RTLD_NOW makes unresolved symbols
    // fail here and not at a later call.
    static void *library = dlopen(VECU_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return library;
}

// The cast trusts the slot's declared type, as dlsym knows nothing of signatures. The 1 or 0
// returned lets the caller add up its successes.
template <typename Function> int Resolve(Function *slot, const char *name) {
    *slot = reinterpret_cast<Function>(VecuSymbol(name));
    return *slot != nullptr ? 1 : 0;
}

} // namespace

void *VecuSymbol(const char *name) {
    return Library() != nullptr ? dlsym(Library(), name) : nullptr;
}

const VecuApi *LoadVecu() {
    static VecuApi api;
    // The initializer fills api as a side effect and runs on the first call only; later calls
    // reuse the result. One missing entry point makes the sum fall short of 14, and the caller
    // gets null instead of a partly filled table.
    static int found =
        Resolve(&api.Open, kEntryPointNames[0]) + Resolve(&api.Close, kEntryPointNames[1]) +
        Resolve(&api.Connect, kEntryPointNames[2]) + Resolve(&api.Disconnect, kEntryPointNames[3]) +
        Resolve(&api.ReadMsgs, kEntryPointNames[4]) + Resolve(&api.WriteMsgs, kEntryPointNames[5]) +
        Resolve(&api.StartPeriodicMsg, kEntryPointNames[6]) +
        Resolve(&api.StopPeriodicMsg, kEntryPointNames[7]) +
        Resolve(&api.StartMsgFilter, kEntryPointNames[8]) +
        Resolve(&api.StopMsgFilter, kEntryPointNames[9]) +
        Resolve(&api.SetProgrammingVoltage, kEntryPointNames[10]) +
        Resolve(&api.ReadVersion, kEntryPointNames[11]) +
        Resolve(&api.GetLastError, kEntryPointNames[12]) +
        Resolve(&api.Ioctl, kEntryPointNames[13]);
    return found == 14 ? &api : nullptr;
}

PASSTHRU_MSG CanRecord(uint32_t id, std::initializer_list<uint8_t> data) {
    PASSTHRU_MSG msg;
    memset(&msg, 0, sizeof(msg));
    msg.ProtocolID = CAN;
    // The identifier goes first, high byte first: 0x7E8 becomes 00 00 07 E8. DataSize counts these
    // four bytes too, so eight data bytes give 12. More than eight are accepted, which lets a test
    // build an odd record.
    msg.Data[0] = static_cast<unsigned char>(id >> 24);
    msg.Data[1] = static_cast<unsigned char>(id >> 16);
    msg.Data[2] = static_cast<unsigned char>(id >> 8);
    msg.Data[3] = static_cast<unsigned char>(id);
    size_t i = 4;
    for (uint8_t byte : data) {
        msg.Data[i++] = byte;
    }
    msg.DataSize = i;
    return msg;
}

PASSTHRU_MSG ReadRequest(uint32_t address, int size, uint32_t id) {
    // The address is sent as three bytes, so 0x1234 becomes 00 12 34 and bits above 24 are
    // dropped. Zeros fill the data up to eight bytes.
    return CanRecord(id, {0x05, 0x23, static_cast<uint8_t>(address >> 16),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                          static_cast<uint8_t>(size), 0x00, 0x00});
}

uint32_t RecordId(const PASSTHRU_MSG &msg) {
    // The casts come before the shifts because a byte is otherwise promoted to signed int, where a
    // high bit shifted by 24 would not fit.
    return static_cast<uint32_t>(msg.Data[0]) << 24 | static_cast<uint32_t>(msg.Data[1]) << 16 |
           static_cast<uint32_t>(msg.Data[2]) << 8 | msg.Data[3];
}

std::vector<uint8_t> RecordPayload(const PASSTHRU_MSG &msg) {
    // Sizes outside 4 to 12 give an empty payload, the same as a record that holds just its
    // identifier.
    if (msg.DataSize < 4 || msg.DataSize > 12) {
        return {};
    }
    return std::vector<uint8_t>(msg.Data + 4, msg.Data + msg.DataSize);
}

double MillisecondsSince(int64_t startUs) {
    return static_cast<double>(MonotonicMicroseconds() - startUs) / 1000.0;
}

void VecuTest::SetUp() {
    api = LoadVecu();
    ASSERT_NE(api, nullptr) << "cannot load " << VECU_LIBRARY_PATH << ": " << dlerror();
    char directory[4096];
    ASSERT_NE(getcwd(directory, sizeof(directory)), nullptr);
    // Kept before NewRun changes the directory, so TearDown can find its way back.
    home_ = directory;
    char base[4096];
    ASSERT_EQ(MakeTempFolder("vecu-test", base, sizeof base), 0);
    base_ = base;
    NewRun(nullptr);
}

void VecuTest::TearDown() {
    // TearDown also runs when SetUp stopped halfway, so each step first checks that there is
    // something to undo.
    if (api != nullptr) {
        api->Close(1);
    }
    if (!home_.empty()) {
        // Goes back before the tree is removed, so the process is not left in a deleted folder.
        EXPECT_EQ(chdir(home_.c_str()), 0);
    }
    if (!base_.empty()) {
        RemoveTree(base_.c_str());
    }
}

void VecuTest::NewRun(const char *scenario) {
    if (api != nullptr) {
        // Ends whatever the last run left open, since the library stays loaded. The result is
        // ignored because there may be no open device.
        api->Close(1);
    }
    device = 0;
    channel = 0;
    std::string directory = base_ + "/run" + std::to_string(++runs_);
    // create_directory returns false for a folder that already exists, so a run cannot start among
    // old files.
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    ASSERT_EQ(chdir(directory.c_str()), 0);
    // Null leaves the folder without a scenario file, while an empty string writes an empty one.
    if (scenario != nullptr) {
        WriteScenario(scenario);
    }
}

void VecuTest::WriteScenario(const char *scenario) {
    ASSERT_EQ(WriteWholeFile("vecu.txt", scenario), 0);
}

void VecuTest::OpenChannel() {
    // A failed ASSERT leaves this method but not the test that called it, which goes on with
    // device or channel still 0.
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    ASSERT_EQ(api->Connect(device, CAN, 0, 500000, &channel), STATUS_NOERROR);
}

long VecuTest::AddFilter(unsigned long type, const std::vector<uint8_t> &mask,
                         const std::vector<uint8_t> &pattern, unsigned long *id) {
    PASSTHRU_MSG maskMsg;
    PASSTHRU_MSG patternMsg;
    memset(&maskMsg, 0, sizeof(maskMsg));
    memset(&patternMsg, 0, sizeof(patternMsg));
    maskMsg.ProtocolID = CAN;
    patternMsg.ProtocolID = CAN;
    for (uint8_t byte : mask) {
        // DataSize starts at zero from the memset and serves as the write position, so it ends as
        // the length.
        maskMsg.Data[maskMsg.DataSize++] = byte;
    }
    for (uint8_t byte : pattern) {
        patternMsg.Data[patternMsg.DataSize++] = byte;
    }
    // Gives the library somewhere to write the filter number when the caller does not want it.
    unsigned long ignored;
    return api->StartMsgFilter(channel, type, &maskMsg, &patternMsg, nullptr,
                               id != nullptr ? id : &ignored);
}

long VecuTest::PassOnly(uint32_t id) {
    // The mask compares the low 11 bits of the identifier, so 0x7E8 is matched as 07 E8.
    return AddFilter(PASS_FILTER, {0x00, 0x00, 0x07, 0xFF},
                     {0x00, 0x00, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
}

long VecuTest::Request(uint32_t address, int size, uint32_t id) {
    PASSTHRU_MSG msg = ReadRequest(address, size, id);
    unsigned long count = 1;
    return api->WriteMsgs(channel, &msg, &count, 100);
}

long VecuTest::Read(PASSTHRU_MSG *msgs, unsigned long *count, unsigned long timeoutMs) {
    return api->ReadMsgs(channel, msgs, count, timeoutMs);
}

std::vector<std::string> VecuTest::FileLines(const char *name) {
    std::vector<std::string> lines;
    std::string bytes;
    if (ReadWholeFile(name, &bytes) != 0) {
        return lines;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line end is kept. After a closing line end, start equals the size
        // and the loop stops, so "a\n" gives one line and no empty one.
        if (end == std::string::npos) {
            end = bytes.size();
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
