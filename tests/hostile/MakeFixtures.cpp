// SPDX-License-Identifier: GPL-3.0-or-later
// hostile_fixtures [--small] FOLDER: writes the hostile fixtures into FOLDER (made if missing).
// --small leaves out the sparse 4 GiB file and everything that is not a regular file, so that
// the folder can seed a fuzzer.
#include <cstdio>
#include <cstring>
#include <exception>

#include "HostileFixtures.h"

int main(int argc, char** argv) {
    hostile::Options options;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--small") == 0) {
        options.huge = false;
        options.oddFiles = false;
        first = 2;
    }
    if (argc != first + 1) {
        std::fprintf(stderr, "usage: hostile_fixtures [--small] FOLDER\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[first]);
        for (const auto& fixture : hostile::MakeFixtures(argv[first], options)) {
            std::printf("%s\n", fixture.label.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostile_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
