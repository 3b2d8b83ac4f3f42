// SPDX-License-Identifier: GPL-3.0-or-later
// A message: a what code and named fields, each holding one or more values of one type.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Entry.h"
#include "SupportDefs.h"

class BMessage {
public:
    BMessage() = default;
    explicit BMessage(uint32 command) : what(command) {}

    uint32 what = 0;

    // Add appends a value to the field, creating it; a field holds values of one type only
    // (B_BAD_TYPE otherwise).
    status_t AddRef(const char* name, const entry_ref* ref);
    status_t AddString(const char* name, const char* string);
    status_t AddString(const char* name, const std::string& string);
    status_t AddInt32(const char* name, int32 value);
    status_t AddBool(const char* name, bool value);

    // Find returns B_NAME_NOT_FOUND without the field, B_BAD_TYPE for another type and
    // B_BAD_INDEX past its last value.
    status_t FindRef(const char* name, entry_ref* ref) const;
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t FindString(const char* name, const char** string) const;
    status_t FindString(const char* name, int32 index, const char** string) const;
    status_t FindString(const char* name, std::string* string) const;
    // The string at index, or null; the pointer lives as long as the message is unchanged.
    const char* FindString(const char* name, int32 index = 0) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindBool(const char* name, bool* value) const;

    bool HasField(const char* name) const;
    int32 CountValues(const char* name) const; // 0 without the field
    status_t RemoveName(const char* name);
    void MakeEmpty();
    bool IsEmpty() const { return fields_.empty(); }

private:
    using Value = std::variant<entry_ref, std::string, int32, bool>;
    template <typename T> status_t Add(const char* name, T value);
    template <typename T> status_t Find(const char* name, int32 index, const T** value) const;

    std::map<std::string, std::vector<Value>, std::less<>> fields_;
};
