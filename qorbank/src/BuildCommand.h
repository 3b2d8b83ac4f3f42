// qorbank build: a bank from audio files, made by the application's own window.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"

namespace qorbank {

// Runs the application on the main thread: call it from main only.
int BuildCommand(const std::vector<std::string>& args, const Streams& io);

} // namespace qorbank
