/*
 * Turns scenario text into a Scenario line by line; a line that does not parse becomes a warning
 * while the others still apply. ParseScenario sets the defaults, cuts the text at newlines and
 * hands each piece to ParseLine, which strips the comment, splits the words and finds the keyword
 * in kKeywords. The table's argument limits are checked before the handler runs, so handlers can
 * index their required tokens. A handler writes into the Scenario or fills why, which Warn turns
 * into a stored message. Lines apply in order, so a later one adds to or overrides an earlier one.
 */
#include "scenario.h"

#include <stdio.h>
#include <string.h>

namespace {

// Includes the terminating zero, so a line may have 255 characters, its comment counted.
const size_t kLineCapacity = 256;
const int kMaxTokens = 16;
const size_t kWhyCapacity = 120;
// Three bytes, as many as a read request carries for the address.
const uint64_t kMaxAddress = 0xFFFFFF;
const uint64_t kMaxCanId = 0x1FFFFFFF;
const uint64_t kMaxDurationMs = 0x7FFFFFFF;
const uint64_t kMaxLatencyMs = 60000;
const long kDefaultFailStatus = 0x07; // ERR_FAILED
const int kOutOfRange = 0x31;

// Raw values: coolant = degrees C + 40, engine speed = rpm * 4, throttle
// 0-255 = 0-100 %, manifold pressure = hPa absolute (boost = raw - 1013).
// Speed, throttle and pressure share one period so that they move together.
const MemoryEntry kDemoEngine[] = {
    {0x1A0, 1, kShapeRamp, 55, 130, 120000},    // 15 C to 90 C in two minutes
    {0x1A2, 2, kShapeSine, 3200, 12000, 20000}, // 800 to 3000 rpm
    {0x1A4, 1, kShapeTriangle, 20, 230, 20000}, // 8 % to 90 %
    {0x1A6, 2, kShapeSine, 400, 2000, 20000},   // 400 to 2000 hPa
};
const int kDemoEntryCount = static_cast<int>(sizeof(kDemoEngine) / sizeof(kDemoEngine[0]));

// The tokens point into text of the same object, so a Line is passed by pointer; a plain copy
// would still point into the original.
struct Line {
    char text[kLineCapacity]; // comment cut off; split into tokens in place
    char rest[kLineCapacity]; // what follows the keyword, trimmed
    char *tokens[kMaxTokens];
    int count;
};

// A handler returns 0, or -1 after writing a reason of at most capacity bytes to why. ParseLine
// calls it only with an argument count inside the keyword's limits; optional tokens must be
// checked against line->count first.
typedef int (*KeywordHandler)(Scenario *scenario, const Line *line, char *why, size_t capacity);

// minArgs and maxArgs do not count the keyword itself. They guard the token indexes in the
// handler, so the two must be changed together.
struct Keyword {
    const char *name;
    int minArgs;
    int maxArgs;
    KeywordHandler handler;
    const char *usage;
};

// The carriage return is here so that files with CRLF line ends parse alike. A zero byte counts as
// blank because it would otherwise end the string early and hide the rest of the line.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

// Numbers are hex for base 16 (0x optional) and decimal for base 10 unless
// they start with 0x. 0, or -1 for anything else or above max.
int ParseNumber(const char *token, int base, uint64_t max, uint64_t *value) {
    const char *p = token;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // The prefix wins over the base passed in: "0x10" gives 16 even for a decimal field.
        base = 16;
        p += 2;
    }
    if (*p == '\0') {
        return -1;
    }
    uint64_t result = 0;
    for (; *p != '\0'; ++p) {
        uint64_t digit;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<uint64_t>(*p - '0');
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            digit = static_cast<uint64_t>(*p - 'a' + 10);
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            digit = static_cast<uint64_t>(*p - 'A' + 10);
        } else {
            return -1;
        }
        // Tests for overflow before multiplying. With max 255 and base 10, "256" reaches result 25
        // and digit 6: (255 - 6) / 10 is 24, so it is refused, while "255" gets 25 and passes. The
        // digit is compared first, or max - digit could wrap.
        if (digit > max || result > (max - digit) / static_cast<uint64_t>(base)) {
            return -1;
        }
        result = result * static_cast<uint64_t>(base) + digit;
    }
    *value = result;
    return 0;
}

// max must fit in 32 bits for the narrowing to be exact. Nothing is stored on failure, so handlers
// can pass scenario fields directly.
int ParseU32(const char *token, int base, uint64_t max, uint32_t *value) {
    uint64_t wide;
    if (ParseNumber(token, base, max, &wide) != 0) {
        return -1;
    }
    *value = static_cast<uint32_t>(wide);
    return 0;
}

// A number of calls, or "always".
int ParseCount(const char *token, uint32_t *count) {
    if (strcmp(token, "always") == 0) {
        *count = kAlways;
        return 0;
    }
    // Stops one short of kAlways, so that a written number can't be taken for "always".
    return ParseU32(token, 10, kAlways - 1, count);
}

int ParseStatus(const char *token, long *status, char *why, size_t capacity) {
    uint32_t code;
    // Zero is STATUS_NOERROR in J2534, which would turn the failure into a success. Digits are hex
    // without a prefix too: 10 means 0x10.
    if (ParseU32(token, 16, 0xFF, &code) != 0 || code == 0) {
        snprintf(why, capacity, "status '%s' is not a non-zero hex status", token);
        return -1;
    }
    *status = static_cast<long>(code);
    return 0;
}

// Reads N [STATUS] from tokens 1 and 2. Both go to locals first, so a bad status leaves the count
// as it was; without a status, ERR_FAILED applies.
int ParseFailure(const Line *line, uint32_t *count, long *status, char *why, size_t capacity) {
    uint32_t n;
    long code = kDefaultFailStatus;
    if (ParseCount(line->tokens[1], &n) != 0) {
        snprintf(why, capacity, "count '%s' is neither a number nor 'always'", line->tokens[1]);
        return -1;
    }
    if (line->count > 2 && ParseStatus(line->tokens[2], &code, why, capacity) != 0) {
        return -1;
    }
    *count = n;
    *status = code;
    return 0;
}

uint64_t WidthMax(int width) {
    return width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
}

int ParseAddress(const char *token, uint32_t *address, char *why, size_t capacity) {
    if (ParseU32(token, 16, kMaxAddress, address) != 0) {
        snprintf(why, capacity, "address '%s' is not hex up to FFFFFF", token);
        return -1;
    }
    return 0;
}

// The smallest allowed value depends on the caller: 0 for delays and start times, 1 where 0 would
// mean a period of zero or a feature switched off.
int ParseDuration(const char *token, uint64_t min, uint32_t *ms, char *why, size_t capacity) {
    if (ParseU32(token, 10, kMaxDurationMs, ms) != 0 || *ms < min) {
        snprintf(why, capacity, "'%s' is not a duration in ms (%lu or more)", token,
                 static_cast<unsigned long>(min));
        return -1;
    }
    return 0;
}

// The quirk record for address, made when there is none yet; null when full.
AddressQuirk *QuirkFor(Scenario *scenario, uint32_t address) {
    // One record per address, so that several keywords for it add up, such as late and double for
    // 1A0.
    for (int i = 0; i < scenario->quirkCount; ++i) {
        if (scenario->quirks[i].address == address) {
            return &scenario->quirks[i];
        }
    }
    if (scenario->quirkCount >= kMaxAddressQuirks) {
        return nullptr;
    }
    AddressQuirk *quirk = &scenario->quirks[scenario->quirkCount++];
    memset(quirk, 0, sizeof(*quirk));
    quirk->address = address;
    // 0 is a usable code and length byte, so -1 stands for not set; AnswerRequest tests for >= 0.
    quirk->negativeCode = -1;
    quirk->lengthByte = -1;
    return quirk;
}

// Parses the address in tokens[1] and finds its quirk record.
AddressQuirk *QuirkArgument(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    // This may take up a new record, so handlers call it after their other arguments have parsed;
    // a refused line then leaves no empty record behind.
    uint32_t address;
    if (ParseAddress(line->tokens[1], &address, why, capacity) != 0) {
        return nullptr;
    }
    AddressQuirk *quirk = QuirkFor(scenario, address);
    if (quirk == nullptr) {
        snprintf(why, capacity, "more than %d addresses with quirks", kMaxAddressQuirks);
    }
    return quirk;
}

int HandleDemo(Scenario *scenario, const Line *, char *why, size_t capacity) {
    if (AddDemoEngine(scenario) != 0) {
        snprintf(why, capacity, "no room for the demo engine's memory");
        return -1;
    }
    return 0;
}

int HandleMem(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    struct ShapeName {
        const char *name;
        SignalShape shape;
        int values;
    };
    static const ShapeName kShapes[] = {{"const", kShapeConst, 1},
                                        {"ramp", kShapeRamp, 3},
                                        {"sine", kShapeSine, 3},
                                        {"triangle", kShapeTriangle, 3}};
    MemoryEntry entry;
    memset(&entry, 0, sizeof(entry));
    uint32_t width;
    if (ParseAddress(line->tokens[1], &entry.address, why, capacity) != 0) {
        return -1;
    }
    if (ParseU32(line->tokens[2], 10, 4, &width) != 0 || width == 0 || width == 3) {
        snprintf(why, capacity, "width '%s' is not 1, 2 or 4", line->tokens[2]);
        return -1;
    }
    entry.width = static_cast<int>(width);
    int values = -1;
    for (const ShapeName &shape : kShapes) {
        if (strcmp(line->tokens[3], shape.name) == 0) {
            entry.shape = shape.shape;
            values = shape.values;
        }
    }
    if (values < 0) {
        snprintf(why, capacity, "shape '%s' is not const, ramp, sine or triangle", line->tokens[3]);
        return -1;
    }
    // Four tokens come before the values: keyword, address, width and shape. The table lets 4 to 6
    // arguments through, so this is what guards tokens[4] to tokens[6]: const needs 5 tokens, the
    // others 7.
    if (line->count != 4 + values) {
        snprintf(why, capacity, "%s takes %d value%s", line->tokens[3], values,
                 values == 1 ? "" : "s (from/min, to/max, ms)");
        return -1;
    }
    uint64_t max = WidthMax(entry.width);
    if (ParseU32(line->tokens[4], 10, max, &entry.low) != 0 ||
        (values == 3 && ParseU32(line->tokens[5], 10, max, &entry.high) != 0)) {
        snprintf(why, capacity, "values must be whole numbers from 0 to %lu for width %d",
                 static_cast<unsigned long>(max), entry.width);
        return -1;
    }
    if (values == 3) {
        if (ParseDuration(line->tokens[6], 1, &entry.periodMs, why, capacity) != 0) {
            return -1;
        }
        // A ramp may start above its end and then falls; for sine and triangle the pair is a
        // minimum and a maximum.
        if (entry.shape != kShapeRamp && entry.low > entry.high) {
            snprintf(why, capacity, "minimum above maximum");
            return -1;
        }
    }
    if (scenario->memoryCount >= kMaxMemoryEntries) {
        snprintf(why, capacity, "more than %d memory entries", kMaxMemoryEntries);
        return -1;
    }
    // Added last and as a whole, so a refused line leaves no partial entry. Position matters:
    // where entries overlap, the later one is read.
    scenario->memory[scenario->memoryCount++] = entry;
    return 0;
}

int HandleLatency(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    if (ParseU32(line->tokens[1], 10, kMaxLatencyMs, &scenario->latencyMs) != 0) {
        snprintf(why, capacity, "latency '%s' is not 0 to %lu ms", line->tokens[1],
                 static_cast<unsigned long>(kMaxLatencyMs));
        return -1;
    }
    return 0;
}

// "on" or "off" into a switch; a keyword alone means on.
int ParseSwitch(const Line *line, bool *value, char *why, size_t capacity) {
    if (line->count == 1 || strcmp(line->tokens[1], "on") == 0) {
        *value = true;
    } else if (strcmp(line->tokens[1], "off") == 0) {
        *value = false;
    } else {
        snprintf(why, capacity, "'%s' is neither on nor off", line->tokens[1]);
        return -1;
    }
    return 0;
}

int HandleEarly(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseSwitch(line, &scenario->returnEarly, why, capacity);
}

int HandleEcho(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseSwitch(line, &scenario->transmitEcho, why, capacity);
}

int HandleAbsent(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    if (ParseCount(line->tokens[1], &scenario->absentOpens) != 0) {
        snprintf(why, capacity, "count '%s' is neither a number nor 'always'", line->tokens[1]);
        return -1;
    }
    return 0;
}

int HandleConnectFail(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseFailure(line, &scenario->connectFailures, &scenario->connectStatus, why, capacity);
}

int HandleFilterFail(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseFailure(line, &scenario->filterFailures, &scenario->filterStatus, why, capacity);
}

int HandleNoReply(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    quirk->noReply = true;
    return 0;
}

int HandleNegative(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    uint32_t code = kOutOfRange;
    if (line->count > 2 && ParseU32(line->tokens[2], 16, 0xFF, &code) != 0) {
        snprintf(why, capacity, "response code '%s' is not a hex byte", line->tokens[2]);
        return -1;
    }
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    quirk->negativeCode = static_cast<int>(code);
    return 0;
}

int HandleLength(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    uint32_t length;
    // Decimal up to 255, not limited to what a frame can hold: the value goes unchanged into the
    // first byte of a positive reply.
    if (ParseU32(line->tokens[2], 10, 0xFF, &length) != 0) {
        snprintf(why, capacity, "length byte '%s' is not 0 to 255", line->tokens[2]);
        return -1;
    }
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    quirk->lengthByte = static_cast<int>(length);
    return 0;
}

int HandleLate(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    uint32_t ms;
    if (ParseDuration(line->tokens[2], 0, &ms, why, capacity) != 0) {
        return -1;
    }
    bool fromRead = line->count == 4 && strcmp(line->tokens[3], "read") == 0;
    bool fromWrite = line->count == 4 && strcmp(line->tokens[3], "write") == 0;
    if (line->count == 4 && !fromRead && !fromWrite) {
        snprintf(why, capacity, "late takes \"read\", \"write\" or nothing after MS, not \"%.40s\"",
                 line->tokens[3]);
        return -1;
    }
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    // Both flags are written each time, so a later late line without a word returns the address to
    // counting from the request.
    quirk->lateMs = ms;
    quirk->lateFromRead = fromRead;
    quirk->lateFromWrite = fromWrite;
    return 0;
}

int HandleJitter(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    uint32_t ms;
    if (ParseDuration(line->tokens[2], 0, &ms, why, capacity) != 0) {
        return -1;
    }
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    quirk->jitterMs = ms;
    return 0;
}

int HandlePending(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    uint32_t ms;
    // 0 is refused because AnswerRequest takes pendingMs 0 for no pending phase.
    if (ParseDuration(line->tokens[2], 1, &ms, why, capacity) != 0) {
        return -1;
    }
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    quirk->pendingMs = ms;
    return 0;
}

int HandleDouble(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    AddressQuirk *quirk = QuirkArgument(scenario, line, why, capacity);
    if (quirk == nullptr) {
        return -1;
    }
    quirk->twice = true;
    return 0;
}

int HandleBroadcast(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    Broadcast broadcast;
    // Data bytes left off the line go out as zero.
    memset(&broadcast, 0, sizeof(broadcast));
    if (ParseU32(line->tokens[1], 16, kMaxCanId, &broadcast.id) != 0) {
        snprintf(why, capacity, "CAN id '%s' is not hex up to 1FFFFFFF", line->tokens[1]);
        return -1;
    }
    if (ParseDuration(line->tokens[2], 1, &broadcast.periodMs, why, capacity) != 0) {
        return -1;
    }
    for (int i = 3; i < line->count; ++i) {
        uint32_t byte;
        if (ParseU32(line->tokens[i], 16, 0xFF, &byte) != 0) {
            snprintf(why, capacity, "data byte '%s' is not a hex byte", line->tokens[i]);
            return -1;
        }
        // The first three tokens are keyword, id and period, hence i - 3. The table's maxArgs of 2
        // + kBroadcastBytes keeps the index inside data.
        broadcast.data[i - 3] = static_cast<uint8_t>(byte);
    }
    if (scenario->broadcastCount >= kMaxBroadcasts) {
        snprintf(why, capacity, "more than %d broadcasts", kMaxBroadcasts);
        return -1;
    }
    scenario->broadcasts[scenario->broadcastCount++] = broadcast;
    return 0;
}

int HandlePull(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    if (ParseU32(line->tokens[1], 10, kAlways - 1, &scenario->pullAfterWrites) != 0) {
        snprintf(why, capacity, "'%s' is not a number of write calls", line->tokens[1]);
        return -1;
    }
    // A separate switch, because pull 0 is a valid line and has to differ from no pull at all.
    scenario->pullsCable = true;
    return 0;
}

int HandleBadCount(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    CountReport *target;
    if (strcmp(line->tokens[1], "read") == 0) {
        target = &scenario->readCount;
    } else if (strcmp(line->tokens[1], "write") == 0) {
        target = &scenario->writeCount;
    } else {
        snprintf(why, capacity, "'%s' is neither read nor write", line->tokens[1]);
        return -1;
    }
    if (strcmp(line->tokens[2], "more") == 0) {
        *target = kCountOneMore;
    } else if (strcmp(line->tokens[2], "max") == 0) {
        *target = kCountMax;
    } else if (strcmp(line->tokens[2], "off") == 0) {
        *target = kCountTrue;
    } else {
        snprintf(why, capacity, "'%s' is not more, max or off", line->tokens[2]);
        return -1;
    }
    return 0;
}

int HandleNoFilter(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseSwitch(line, &scenario->ignoresFilters, why, capacity);
}

// "every N": a count of calls from 1.
int ParseEvery(const char *token, uint32_t *every, char *why, size_t capacity) {
    if (ParseU32(token, 10, kAlways - 1, every) != 0 || *every == 0) {
        snprintf(why, capacity, "'%s' is not a number of calls from 1", token);
        return -1;
    }
    return 0;
}

int HandleReadFail(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    uint32_t every;
    long status = kDefaultFailStatus;
    bool records = false;
    if (ParseEvery(line->tokens[1], &every, why, capacity) != 0) {
        return -1;
    }
    // The status may stand only right after N, while records may stand there or later: "readfail 5
    // records" and "readfail 5 09 records" both parse, "readfail 5 records 09" does not.
    for (int i = 2; i < line->count; ++i) {
        if (strcmp(line->tokens[i], "records") == 0) {
            records = true;
        } else if (i != 2 || ParseStatus(line->tokens[i], &status, why, capacity) != 0) {
            snprintf(why, capacity, "'%s' is neither a status nor 'records'", line->tokens[i]);
            return -1;
        }
    }
    // Stored together once the line has parsed, so a mistake keeps the previous settings.
    scenario->readFailEvery = every;
    scenario->readFailStatus = status;
    scenario->readFailRecords = records;
    return 0;
}

int HandleOverflow(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseEvery(line->tokens[1], &scenario->overflowEvery, why, capacity);
}

// FROM_MS FOR_MS in tokens 1 and 2.
int ParseWindow(const Line *line, uint32_t *fromMs, uint32_t *forMs, char *why, size_t capacity) {
    // A window may start at 0 but must last at least 1 ms, because InWindow reads a length of 0 as
    // no window.
    if (ParseDuration(line->tokens[1], 0, fromMs, why, capacity) != 0 ||
        ParseDuration(line->tokens[2], 1, forMs, why, capacity) != 0) {
        return -1;
    }
    return 0;
}

int HandleReadOutage(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    long status = kDefaultFailStatus;
    // Checked before ParseWindow, which writes straight into the scenario: a bad status then
    // leaves the earlier window alone.
    if (line->count > 3 && ParseStatus(line->tokens[3], &status, why, capacity) != 0) {
        return -1;
    }
    if (ParseWindow(line, &scenario->outageFromMs, &scenario->outageForMs, why, capacity) != 0) {
        return -1;
    }
    scenario->outageStatus = status;
    return 0;
}

int HandleWriteOutage(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    long status = kDefaultFailStatus;
    if (line->count > 3 && ParseStatus(line->tokens[3], &status, why, capacity) != 0) {
        return -1;
    }
    if (ParseWindow(line, &scenario->writeOutageFromMs, &scenario->writeOutageForMs, why,
                    capacity) != 0) {
        return -1;
    }
    scenario->writeOutageStatus = status;
    return 0;
}

int HandleSilent(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseWindow(line, &scenario->silentFromMs, &scenario->silentForMs, why, capacity);
}

int HandleDrop(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    return ParseEvery(line->tokens[1], &scenario->dropEvery, why, capacity);
}

int HandleTrace(Scenario *scenario, const Line *line, char *why, size_t capacity) {
    // Uses rest, not the tokens, so the path may hold blanks. Quotes are not removed, and a # ends
    // the path as a comment.
    size_t length = strlen(line->rest);
    if (length >= kTracePathCapacity) {
        snprintf(why, capacity, "trace path longer than %lu characters",
                 static_cast<unsigned long>(kTracePathCapacity - 1));
        return -1;
    }
    memcpy(scenario->tracePath, line->rest, length + 1);
    return 0;
}

// Searched from the top by exact name, case included. The usage text is what the user sees when
// the argument count is wrong, so it has to agree with the two limits. For trace the word limit of
// ParseLine applies first.
const Keyword kKeywords[] = {
    {"demo", 0, 0, HandleDemo, "demo"},
    {"mem", 4, 6, HandleMem, "mem ADDR WIDTH const V | ramp FROM TO MS | sine|triangle MIN MAX MS"},
    {"latency", 1, 1, HandleLatency, "latency MS"},
    {"early", 0, 1, HandleEarly, "early [on|off]"},
    {"echo", 0, 1, HandleEcho, "echo [on|off]"},
    {"absent", 1, 1, HandleAbsent, "absent N"},
    {"connectfail", 1, 2, HandleConnectFail, "connectfail N [STATUS]"},
    {"filterfail", 1, 2, HandleFilterFail, "filterfail N [STATUS]"},
    {"noreply", 1, 1, HandleNoReply, "noreply ADDR"},
    {"negative", 1, 2, HandleNegative, "negative ADDR [CODE]"},
    {"length", 2, 2, HandleLength, "length ADDR BYTE"},
    {"late", 2, 3, HandleLate, "late ADDR MS [read|write]"},
    {"jitter", 2, 2, HandleJitter, "jitter ADDR MS"},
    {"pending", 2, 2, HandlePending, "pending ADDR MS"},
    {"double", 1, 1, HandleDouble, "double ADDR"},
    {"broadcast", 2, 2 + static_cast<int>(kBroadcastBytes), HandleBroadcast,
     "broadcast ID PERIOD_MS [BYTE...]"},
    {"pull", 1, 1, HandlePull, "pull N"},
    {"badcount", 2, 2, HandleBadCount, "badcount read|write more|max|off"},
    {"nofilter", 0, 1, HandleNoFilter, "nofilter [on|off]"},
    {"readfail", 1, 3, HandleReadFail, "readfail N [STATUS] [records]"},
    {"overflow", 1, 1, HandleOverflow, "overflow N"},
    {"readoutage", 2, 3, HandleReadOutage, "readoutage FROM_MS FOR_MS [STATUS]"},
    {"writeoutage", 2, 3, HandleWriteOutage, "writeoutage FROM_MS FOR_MS [STATUS]"},
    {"silent", 2, 2, HandleSilent, "silent FROM_MS FOR_MS"},
    {"drop", 1, 1, HandleDrop, "drop N"},
    {"trace", 1, kMaxTokens, HandleTrace, "trace FILE"},
};

void Warn(Scenario *scenario, const char *fileName, int lineNumber, const char *why) {
    char text[kWarningCapacity];
    // The precisions cut a long file name or reason so that neither crowds out the other; snprintf
    // ends the text within the buffer in either case.
    snprintf(text, sizeof(text), "%.24s:%d: ignored: %.140s", fileName, lineNumber, why);
    AddScenarioWarning(scenario, text);
}

// Splits one line (without its newline) and applies it.
void ParseLine(const char *start, size_t length, const char *fileName, int lineNumber,
               Scenario *scenario) {
    Line line;
    if (length >= kLineCapacity) {
        Warn(scenario, fileName, lineNumber, "line longer than 255 characters");
        return;
    }
    memcpy(line.text, start, length);
    line.text[length] = '\0';
    for (size_t i = 0; i < length; ++i) {
        // Cuts at the first #, wherever it stands, also inside a word.
        if (line.text[i] == '#') {
            line.text[i] = '\0';
            break;
        }
        if (IsBlank(line.text[i])) {
            line.text[i] = ' ';
        }
    }
    // The rest after the keyword, for values that may hold blanks (paths).
    const char *p = line.text;
    while (*p == ' ') {
        ++p;
    }
    while (*p != '\0' && *p != ' ') {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    // rest is copied before the split below, which writes zeros into text. For "late 1A0 50 read"
    // p now stands on 1A0, and trailing blanks are dropped to leave "1A0 50 read".
    size_t restLength = strlen(p);
    while (restLength > 0 && p[restLength - 1] == ' ') {
        --restLength;
    }
    memcpy(line.rest, p, restLength);
    line.rest[restLength] = '\0';

    line.count = 0;
    char *cursor = line.text;
    for (;;) {
        while (*cursor == ' ') {
            ++cursor;
        }
        if (*cursor == '\0') {
            break;
        }
        // Tested before storing, so the 17th word refuses the line instead of running past tokens.
        if (line.count == kMaxTokens) {
            Warn(scenario, fileName, lineNumber, "more than 16 words");
            return;
        }
        line.tokens[line.count++] = cursor;
        while (*cursor != '\0' && *cursor != ' ') {
            ++cursor;
        }
        if (*cursor == ' ') {
            *cursor++ = '\0';
        }
    }
    // A blank line or a pure comment passes without a warning.
    if (line.count == 0) {
        return;
    }
    char why[kWhyCapacity];
    for (const Keyword &keyword : kKeywords) {
        if (strcmp(line.tokens[0], keyword.name) != 0) {
            continue;
        }
        // "late 1A0 50 read" has 4 words, so 3 arguments, within the 2 to 3 that late allows.
        int args = line.count - 1;
        if (args < keyword.minArgs || args > keyword.maxArgs) {
            snprintf(why, sizeof(why), "usage: %s", keyword.usage);
            Warn(scenario, fileName, lineNumber, why);
        } else if (keyword.handler(scenario, &line, why, sizeof(why)) != 0) {
            char message[kWarningCapacity];
            // A second buffer is needed, as snprintf must not read from the buffer it writes.
            snprintf(message, sizeof(message), "%.16s: %.120s", keyword.name, why);
            Warn(scenario, fileName, lineNumber, message);
        }
        // Reached after success and failure alike, so the unknown-keyword warning below is left to
        // names that matched nothing.
        return;
    }
    snprintf(why, sizeof(why), "unknown keyword '%.40s'", line.tokens[0]);
    Warn(scenario, fileName, lineNumber, why);
}

} // namespace

// The start belongs to the window and the end does not: from 1000 for 500 holds at 1000 and no
// longer at 1500. The sum is taken as double, so it can't wrap at 32 bits.
bool InWindow(uint32_t fromMs, uint32_t forMs, double tMs) {
    return forMs > 0 && tMs >= fromMs && tMs < static_cast<double>(fromMs) + forMs;
}

void SetConformingDefaults(Scenario *scenario) {
    // Clears counts, quirks and warnings as well, so this has to come before anything is added.
    memset(scenario, 0, sizeof(*scenario));
    scenario->latencyMs = 1;
    scenario->connectStatus = kDefaultFailStatus;
    scenario->filterStatus = kDefaultFailStatus;
    scenario->readFailStatus = kDefaultFailStatus;
    scenario->outageStatus = kDefaultFailStatus;
    scenario->writeOutageStatus = kDefaultFailStatus;
}

int AddDemoEngine(Scenario *scenario) {
    // Checked for the whole set first, so that either all demo entries are added or none.
    if (scenario->memoryCount + kDemoEntryCount > kMaxMemoryEntries) {
        return -1;
    }
    for (const MemoryEntry &entry : kDemoEngine) {
        scenario->memory[scenario->memoryCount++] = entry;
    }
    return 0;
}

void SetBuiltInScenario(Scenario *scenario) {
    // Defaults first, since they empty the memory table. Unlike a scenario from a file, which
    // needs an early line for it, this one has returnEarly on.
    SetConformingDefaults(scenario);
    AddDemoEngine(scenario);
    scenario->returnEarly = true;
}

void ParseScenario(const char *text, size_t length, const char *fileName, Scenario *scenario) {
    SetConformingDefaults(scenario);
    scenario->fromFile = true;
    size_t position = 0;
    int lineNumber = 0;
    while (position < length) {
        size_t end = position;
        // Bounded by length alone, so text needs no terminating zero; a last line without a
        // newline is parsed like the others.
        while (end < length && text[end] != '\n') {
            ++end;
        }
        ++lineNumber;
        ParseLine(text + position, end - position, fileName, lineNumber, scenario);
        position = end + 1;
    }
}

void AddScenarioWarning(Scenario *scenario, const char *text) {
    // Warnings past kMaxWarnings are counted but not stored, so warningCount can exceed the number
    // of texts; readers must limit their index.
    if (scenario->warningCount < kMaxWarnings) {
        // The text holds words from the file, so it goes in as an argument and a % in it has no
        // effect.
        snprintf(scenario->warnings[scenario->warningCount], kWarningCapacity, "%s", text);
    }
    ++scenario->warningCount;
}

// Compares the start address of a request alone: a quirk at 1A2 has no effect on a longer read
// that starts at 1A1 and covers it.
const AddressQuirk *FindAddressQuirk(const Scenario *scenario, uint32_t address) {
    for (int i = 0; i < scenario->quirkCount; ++i) {
        if (scenario->quirks[i].address == address) {
            return &scenario->quirks[i];
        }
    }
    return nullptr;
}
