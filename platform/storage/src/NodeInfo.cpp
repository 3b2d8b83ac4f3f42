// SPDX-License-Identifier: GPL-3.0-or-later
#include "NodeInfo.h"

#include <cstring>

#include "Errors.h"
#include "Node.h"

// Stores a node's MIME type as an attribute through a borrowed BNode. SetTo checks the node once
// and remembers the result; a node closed later is noticed by its own attribute calls.
BNodeInfo::BNodeInfo(BNode* node) {
    SetTo(node);
}

status_t BNodeInfo::SetTo(BNode* node) {
    node_ = nullptr;
    if (node == nullptr) {
        return status_ = B_BAD_VALUE;
    }
    if (node->InitCheck() != B_OK) {
        return status_ = node->InitCheck();
    }
    node_ = node;
    return status_ = B_OK;
}

status_t BNodeInfo::SetType(const char* type) {
    if (status_ != B_OK) {
        return status_;
    }
    // At most 255 bytes, so that GetType can return the type with its null.
    if (type == nullptr || std::strlen(type) >= size_t(B_MIME_TYPE_LENGTH)) {
        return B_BAD_VALUE;
    }
    // The terminating null is not stored.
    const ssize_t done = node_->WriteAttr(B_MIME_TYPE_ATTRIBUTE, type, std::strlen(type));
    return done < 0 ? status_t(done) : B_OK;
}

status_t BNodeInfo::GetType(char* type) const {
    if (type == nullptr) {
        return B_BAD_VALUE;
    }
    if (status_ != B_OK) {
        return status_;
    }
    std::string value;
    if (status_t status = node_->ReadAttrString(B_MIME_TYPE_ATTRIBUTE, &value); status != B_OK) {
        return status;
    }
    // An attribute set by other means may be longer than the caller's buffer.
    if (value.size() >= size_t(B_MIME_TYPE_LENGTH)) {
        return B_BAD_DATA;
    }
    std::memcpy(type, value.c_str(), value.size() + 1);
    return B_OK;
}
