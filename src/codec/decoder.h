// Whole-stream decoding of an opened compressed file, frame by frame in
// order, on one thread or several. With more than one thread the segments of
// a seekable version-3 file are read ahead (by the calling thread, in order,
// so standard input works too) and decoded on a pool of workers that take
// any ready step (the coder, or one stage, on one frame) of any segment in
// flight, and a file of one segment (made with -noseek, or short) runs its
// coder and its inverse transform stages as a pipeline over consecutive
// frames. A version-2
// file of several segments decodes on one thread (it stores no trailer
// offset, so its last segment's end is not known ahead). The samples are the
// same for every thread count.
//
// The handlers run on the calling thread, in frame order; an Error (damaged
// data, a failed read) is thrown there too, after the handlers have seen
// every frame before the one that failed and beforeFrame of that frame, as a
// one-thread decoding would. No thread is left running when it returns or
// throws.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vo {

class CompressedFile;

struct FrameHandlers {
    // Before frame k is decoded (or, with threads, handed over): the place
    // for a progress line. May be empty.
    std::function<void(int32_t k)> beforeFrame;
    // Frame k's samples (min(73728, totalSamples - 73728·k) of them).
    std::function<void(int32_t k, const std::vector<int16_t>& samples)> frame;
};

// Decodes frames 0 ... file.frameCount - 1. threads 1 decodes on the calling
// thread with file.decodeFrame. Afterwards file.readTrailer may be called.
// Throws Error.
void decodeFrames(CompressedFile& file, int32_t threads, const FrameHandlers& handlers);

}  // namespace vo
