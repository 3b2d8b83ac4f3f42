// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include "TheApp.h"

int main() {
    auto app = std::make_unique<TheApp>(kSignature);
    app->Run();
    app.reset();
    return 0;
}
