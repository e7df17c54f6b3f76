// Whole-stream decoding of an opened compressed file, frame by frame in
// order, on one thread or several. With more than one thread the segments of
// a seekable file with a trailer offset are read ahead (by the calling thread, in order,
// so standard input works too) and decoded on a pool of workers that take
// any ready step (the coder, or one stage, on one frame) of any segment in
// flight; a file of one segment (made with -noseek, or short) goes to the
// same pool frame by frame as its coded data is read, a few frames in flight
// at once. A file of several segments without a trailer offset (version 2)
// decodes on one thread (its last segment's end is not known ahead).
// The samples are the same for every thread count.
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

// A stretch of frames that could not be decoded and was handed over as
// silence: a whole segment, or (restLost) everything from the damaged frame
// on, when the file has no later segment to resume at.
// Why a stretch could not be decoded, found alike on a file and on
// standard input.
enum class DamageCause {
    codedData,  // its bytes are there but do not decode
    seekTable,  // the seek table or the trailer offset gives it no bounds in order
    cutShort,   // the input ends before it does
};

struct Damage {
    int32_t segment = 0;
    int32_t firstFrame = 0;
    int32_t endFrame = 0;  // one past the last
    bool restLost = false;
    DamageCause cause = DamageCause::codedData;
};

struct FrameHandlers {
    // Before frame k is decoded (or, with threads, handed over): the place
    // for a progress line. May be empty.
    std::function<void(int32_t k)> beforeFrame;
    // Frame k's samples (min(73728, totalSamples - 73728·k) of them).
    std::function<void(int32_t k, const std::vector<int16_t>& samples)> frame;
    // The same for a file of samples of more than 16 bits (CompressedFile::
    // sampleBits), which gets this one instead: the values of sampleBits
    // bits that WavReader gives for the stored layout.
    std::function<void(int32_t k, const std::vector<int32_t>& samples)> wideFrame;
    // Salvage, when set: damaged coded data no longer ends the decoding. A
    // segment of a seekable file with a trailer offset that fails (or that a salvaging
    // open found out of bounds) is reported here before its frames are
    // handed to frame as silence of their full length, and decoding goes on
    // at the next segment; in any other file the frames from the damaged
    // one to the end come as silence. Every thread count reports the same
    // stretches and hands over the same samples. Errors of the handlers
    // themselves still end the decoding.
    std::function<void(const Damage& damage)> damaged;
};

// Decodes frames 0 ... file.frameCount - 1. threads 1 decodes on the calling
// thread with file.decodeFrame. Afterwards file.readTrailer may be called.
// Throws Error.
void decodeFrames(CompressedFile& file, int32_t threads, const FrameHandlers& handlers);

}  // namespace vo
