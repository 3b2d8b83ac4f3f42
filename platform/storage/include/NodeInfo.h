// SPDX-License-Identifier: GPL-3.0-or-later
// The file type of a node.
#pragma once

#include <string>

#include "SupportDefs.h"

class BNode;

constexpr int32 B_MIME_TYPE_LENGTH = 256;
// The attribute that holds a node's MIME type (the freedesktop "user.mime_type").
constexpr const char* B_MIME_TYPE_ATTRIBUTE = "mime_type";

class BNodeInfo {
public:
    BNodeInfo() = default;
    // Does not take ownership of node, which must outlive this object.
    explicit BNodeInfo(BNode* node);

    status_t SetTo(BNode* node);
    status_t InitCheck() const { return status_; }

    status_t SetType(const char* type);
    status_t GetType(char* type) const; // buffer of B_MIME_TYPE_LENGTH bytes

private:
    BNode* node_ = nullptr;
    status_t status_ = B_NO_INIT;
};
