// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include <AddressSpace.h>
#include <StandardStreams.h>

#include "TheApp.h"

int main() {
    // Before the display connection or a bank is opened: a closed standard output must not lend
    // its number to either, or the trace lines would be written into it. Nothing to hold means
    // nothing to lend; the program goes on.
    hold_standard_streams();
    fit_allocator_to_address_space();
    auto app = std::make_unique<TheApp>(kSignature);
    app->Run();
    app.reset();
    return 0;
}
