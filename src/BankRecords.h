// SPDX-License-Identifier: GPL-3.0-or-later
// The records the window writes into a bank, and the bank's file type.
#pragma once

#include <SupportDefs.h>

// Record tags of the bank file. Variable records (tag, length, payload) use the 800s, fixed
// records (tag, value) the 400s; every number is a 64-bit little-endian integer.
constexpr int64 BANK_HEADER = 800;
constexpr int64 SAMPLE_BEGIN = 400;
constexpr int64 SAMPLE_NAME = 802;
constexpr int64 SAMPLE_DATA = 804;
constexpr int64 SAMPLE_END = 401;
constexpr int64 BANK_END = 402;

// The header record's payload: "QORBANK01" and a zero byte.
constexpr char kBankMagic[10] = {'Q', 'O', 'R', 'B', 'A', 'N', 'K', '0', '1', '\0'};
constexpr const char* kBankType = "audio/QOR-Bank";
// What the save panel gives a name typed without a suffix of its own.
constexpr const char* kBankSuffix = "qorbank";
