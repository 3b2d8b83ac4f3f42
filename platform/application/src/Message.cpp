// SPDX-License-Identifier: GPL-3.0-or-later
#include "Message.h"

// The first value added under a name fixes the field's type. After AddInt32("n", 1) and
// AddInt32("n", 2) the field holds indexes 0 and 1; AddBool("n", true) then returns B_BAD_TYPE and
// changes nothing.
template <typename T> status_t BMessage::Add(const char* name, T value) {
    if (name == nullptr) {
        return B_BAD_VALUE;
    }
    auto field = fields_.find(name);
    if (field == fields_.end()) {
        // The vector is empty only until the emplace_back below. The calls to front() here and in
        // Find rely on no stored field being without a value.
        field = fields_.emplace(name, std::vector<Value>{}).first;
    } else if (!std::holds_alternative<T>(field->second.front())) {
        return B_BAD_TYPE;
    }
    field->second.emplace_back(std::move(value));
    return B_OK;
}

// Checks the name, then the type, then the index, so a wrong type is reported even when the index
// is bad too. Types must match exactly, with no conversion, and *value is written only on B_OK.
template <typename T>
status_t BMessage::Find(const char* name, int32 index, const T** value) const {
    if (name == nullptr) {
        return B_BAD_VALUE;
    }
    const auto field = fields_.find(name);
    if (field == fields_.end()) {
        return B_NAME_NOT_FOUND;
    }
    // Every value of a field has the type of its first.
    if (!std::holds_alternative<T>(field->second.front())) {
        return B_BAD_TYPE;
    }
    // The negative test comes first because the cast would turn -1 into a huge size_t. With two
    // values, 0 and 1 pass and 2 gives B_BAD_INDEX.
    if (index < 0 || static_cast<std::size_t>(index) >= field->second.size()) {
        return B_BAD_INDEX;
    }
    // A pointer to the stored value, so that FindString can hand out its characters.
    *value = &std::get<T>(field->second[static_cast<std::size_t>(index)]);
    return B_OK;
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
    return ref != nullptr ? Add(name, *ref) : B_BAD_VALUE;
}

status_t BMessage::AddString(const char* name, const char* string) {
    // Converted to std::string so that both overloads store the same type and can add to one
    // field.
    return string != nullptr ? Add(name, std::string(string)) : B_BAD_VALUE;
}

status_t BMessage::AddString(const char* name, const std::string& string) {
    return Add(name, string);
}

status_t BMessage::AddInt32(const char* name, int32 value) {
    return Add(name, value);
}

status_t BMessage::AddBool(const char* name, bool value) {
    return Add(name, value);
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const {
    return FindRef(name, 0, ref);
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
    const entry_ref* found = nullptr;
    const status_t status = Find(name, index, &found);
    // With a null ref the call only reports whether a matching value exists.
    if (status == B_OK && ref != nullptr) {
        *ref = *found;
    }
    return status;
}

status_t BMessage::FindString(const char* name, const char** string) const {
    return FindString(name, 0, string);
}

// On failure *string becomes null, unlike the overload that fills a std::string, which leaves its
// target as it was. On success it points into this message's storage: removing the field, emptying
// the message or adding another value to the field can invalidate it.
status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
    const std::string* found = nullptr;
    const status_t status = Find(name, index, &found);
    if (string != nullptr) {
        *string = status == B_OK ? found->c_str() : nullptr;
    }
    return status;
}

status_t BMessage::FindString(const char* name, std::string* string) const {
    const std::string* found = nullptr;
    const status_t status = Find(name, 0, &found);
    if (status == B_OK && string != nullptr) {
        *string = *found;
    }
    return status;
}

const char* BMessage::FindString(const char* name, int32 index) const {
    const char* string = nullptr;
    // The status is dropped, so a missing name, a wrong type and a bad index all come back as
    // null.
    FindString(name, index, &string);
    return string;
}

status_t BMessage::FindInt32(const char* name, int32* value) const {
    return FindInt32(name, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
    const int32* found = nullptr;
    const status_t status = Find(name, index, &found);
    if (status == B_OK && value != nullptr) {
        *value = *found;
    }
    return status;
}

status_t BMessage::FindBool(const char* name, bool* value) const {
    const bool* found = nullptr;
    const status_t status = Find(name, 0, &found);
    if (status == B_OK && value != nullptr) {
        *value = *found;
    }
    return status;
}

bool BMessage::HasField(const char* name) const {
    return name != nullptr && fields_.find(name) != fields_.end();
}

int32 BMessage::CountValues(const char* name) const {
    if (name == nullptr) {
        return 0;
    }
    const auto field = fields_.find(name);
    return field == fields_.end() ? 0 : static_cast<int32>(field->second.size());
}

status_t BMessage::RemoveName(const char* name) {
    if (name == nullptr) {
        return B_BAD_VALUE;
    }
    const auto field = fields_.find(name);
    if (field == fields_.end()) {
        return B_NAME_NOT_FOUND;
    }
    // Drops every value at once, and the type with them: the next Add under this name may use
    // another type.
    fields_.erase(field);
    return B_OK;
}

void BMessage::MakeEmpty() {
    // Only the fields go; what keeps its value.
    fields_.clear();
}
