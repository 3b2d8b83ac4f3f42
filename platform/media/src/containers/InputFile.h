// SPDX-License-Identifier: GPL-3.0-or-later
// A file to decode, opened once: every demuxer of it reads this one descriptor, so what was
// checked is what is read, whatever happens to the path afterwards.
#pragma once

#include <memory>
#include <string>

#include "SupportDefs.h"

namespace media_private {

class InputFile {
public:
    // Opens path (absolute; links followed as the kernel follows them) for reading and keeps it
    // only when what was opened is a regular file. Opening never blocks, not even on a FIFO.
    // B_ERROR for anything but a regular file, as for a path that names nothing; the open's own
    // error (no permission, no descriptor left) for a regular file that cannot be opened.
    static status_t Open(const std::string& path, std::shared_ptr<const InputFile>* file);

    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int Descriptor() const { return descriptor_; }
    // The path it was opened by: a name for the demuxers' format probing, never opened again.
    const std::string& Path() const { return path_; }

private:
    InputFile(std::string path, int descriptor);

    const std::string path_;
    const int descriptor_;
};

} // namespace media_private
