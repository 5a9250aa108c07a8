// A PassThru table of plain functions that answer at once, so that what is
// timed is the logger alone: every write is accepted and every read fills one
// positive reply to a read memory by address request.
#pragma once

#include <stdint.h>

#include "params/parameter_table.h"
#include "passthru/passthru_api.h"

void FillInstantApi(PassThruApi *api);

// Calls since the last reset, so a run can check that every due parameter
// made its exchange.
void ResetInstantCounts();
uint64_t InstantWriteCount();
uint64_t InstantReadCount();

// The six conversions a parameter file typically holds.
extern const char *const kExampleExpressions[6];

// Fills table with count parameters of this rate, expressions taken in turn
// from kExampleExpressions. 0, or -1 when the table cannot grow.
int FillExampleTable(ParameterTable *table, uint32_t count, int32_t rate);
