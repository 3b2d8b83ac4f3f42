// SPDX-License-Identifier: GPL-3.0-or-later
#include "Handler.h"

// A null name is stored as an empty one, so name_ never starts from null.
BHandler::BHandler(const char* name) : name_(name != nullptr ? name : "") {}

BHandler::~BHandler() = default;

void BHandler::MessageReceived(BMessage* /*message*/) {}
