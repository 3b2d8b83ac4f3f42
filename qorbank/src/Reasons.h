// Why a file was refused, in words, from AddSample's result and a second look at the file.
#pragma once

#include <string>

#include <SupportDefs.h>

namespace qorbank {

// For a result other than B_OK: what the file is or delivers, and what a bank needs.
std::string RefusalReason(status_t status, const std::string& path);

} // namespace qorbank
