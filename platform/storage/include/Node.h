// SPDX-License-Identifier: GPL-3.0-or-later
// An open file-system node and its attributes.
#pragma once

#include <string>

#include "SupportDefs.h"

struct entry_ref;

class BNode {
public:
    BNode() = default;
    virtual ~BNode(); // closes the node
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;

    status_t InitCheck() const { return status_; }
    // Closes the node; later calls fail with B_NO_INIT.
    void Unset();
    // Closes the node like Unset and reports what closing said (a delayed write error shows
    // here); B_NO_INIT when nothing was open.
    status_t Close();
    // Flushes the node's data to the device.
    status_t Sync();

    // The exclusive writer lock of the node's file (see WriterLock.h), held until the node is
    // closed. The node must be open for writing. B_BUSY when another program, or another open
    // node, holds it.
    status_t LockForWriting();
    // Whether another open file holds the writer lock of this node's file.
    status_t IsLockedForWriting(bool* locked) const;

    // Attributes are stored as extended attributes in the "user." namespace: attribute
    // "mime_type" is the extended attribute "user.mime_type".
    ssize_t WriteAttr(const char* name, const void* buffer, size_t size);
    ssize_t ReadAttr(const char* name, void* buffer, size_t size) const;
    status_t ReadAttrString(const char* name, std::string* value) const;

protected:
    // Opens ref with open(2) flags; used by BNode's subclasses.
    status_t OpenNode(const entry_ref* ref, int openFlags, int createMode);
    int Descriptor() const { return fd_; }
    // Closes the node and makes reason its InitCheck answer; returns reason.
    status_t Fail(status_t reason);

private:
    int fd_ = -1;
    status_t status_ = B_NO_INIT;
};
