// The input plug-in itself: the module record the host asks for through
// winampGetInModule2, every callback, and the decode thread that pulls blocks
// from the playback stream and feeds the host's visualisation, DSP and output
// calls. The host runs every callback on its own thread; the decode thread is
// the only other one. They share three 32-bit values without locks (the kill
// flag, the pending seek, the decode position); the playback stream is used
// by the decode thread alone while it runs.
//
// No exception may leave a callback or the thread: the host is C code, and on
// 32-bit Windows an exception crossing it ends the process.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "plugin/host_records.h"
#include "plugin/platform.h"
#include "plugin/playback_stream.h"
#include "plugin/title_format.h"

#ifdef _WIN32
#define VO_EXPORT __declspec(dllexport)
#else
#define VO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VO_EXPORT In_Module* VO_CDECL winampGetInModule2(void);

namespace vo::plugin {
namespace {

constexpr int blockFrames = 576;
constexpr int blockSamples = 1152;  // 576 frames of stereo, 1152 samples of mono

constexpr const char* configText = "Vo (Vorund) Winamp Plugin version 0.3c";
constexpr const char* aboutText = "Vo (Vorund), by the Vo developers";

char description[] = "Vorund Decoder v0.3c";
char fileExtensions[] = "VO\0Vorund File (*.VO)\0";  // the literal adds the final NUL

extern In_Module module;

struct ModuleState {
    std::unique_ptr<PlaybackStream> playbackStream;
    char playingFileName[titleCapacity] = {};
    std::atomic<int32_t> decodePosMs{0};
    std::atomic<int32_t> seekRequestMs{-1};
    std::atomic<int32_t> killDecodeThread{0};
    ThreadHandle decodeThread = nullptr;
    std::atomic<int32_t> paused{0};
    // The output's bits per sample: the file's depth where the output took
    // it, else 16.
    int outputBits = 16;
    // Each block's values, its 16-bit form for the visualisation (which
    // reads 576 sample frames of every channel, so files of more than 4
    // channels get a larger buffer whose part past the block stays zero),
    // and the block at the output's depth with whatever the DSP makes of it
    // (room for twice the block: a DSP may return up to twice the samples).
    std::vector<int32_t> values;
    std::vector<int16_t> visualised;
    std::vector<int16_t> outputBuffer;  // bytes, kept aligned for the DSP's samples
    TitleFormats formats;
};

ModuleState& state() {
    static ModuleState instance;
    return instance;
}

Out_Module* output() { return module.outMod; }

// The depths the output is asked for in turn: the file's own (8 bits, or 24
// for 17 to 24 valid bits), then 16, which every output plays.
std::vector<int> outputDepths(int32_t valueBits) {
    if (valueBits <= 8) return {8, 16};
    if (valueBits > 16) return {24, 16};
    return {16};
}

// A value of valueBits bits at 16 bits: the top 16 of a wider one, a
// narrower one shifted up.
int16_t sixteenBits(int32_t v, int32_t valueBits) {
    return static_cast<int16_t>(
        valueBits >= 16 ? v >> (valueBits - 16)
                        : static_cast<int32_t>(static_cast<uint32_t>(v) << (16 - valueBits)));
}

// Writes count values at the output's depth (8-bit unsigned, 16- or
// 24-bit little-endian) to out; returns the bytes written.
int storeOutput(const int32_t* values, int count, int32_t valueBits, int bits, char* out) {
    const int width = bits / 8;
    for (int i = 0; i < count; ++i) {
        uint32_t c;
        if (bits == 16)
            c = static_cast<uint16_t>(sixteenBits(values[i], valueBits));
        else
            c = static_cast<uint32_t>(values[i]) << (bits - valueBits);
        if (bits == 8) c += 128;
        for (int b = 0; b < width; ++b) out[width * i + b] = static_cast<char>(c >> (8 * b));
    }
    return count * width;
}

// The decode thread. The argument is the kill flag.
//
// A seek request is cleared only once its seek is done, flush included, and
// only if no other came meanwhile (compare and exchange): the host's thread
// may ask again at any moment, and the last request must never be lost.
void decodeThread(void* argument) {
    auto& kill = *static_cast<std::atomic<int32_t>*>(argument);
    ModuleState& s = state();
    PlaybackStream& stream = *s.playbackStream;
    const StreamInfo& info = stream.info();
    const double samplesPerSecond = static_cast<double>(info.sampleRate) * info.channels;
    bool done = false;
    try {
        while (kill.load() == 0) {
            int32_t seekMs = s.seekRequestMs.load();
            if (seekMs != -1 && info.seekable) {
                const int32_t seconds = seekMs / 1000;
                const int32_t target = truncateToInt32(seconds * samplesPerSecond);
                stream.seekToSample(target);
                s.decodePosMs = truncateToInt32(target * 1000.0 / samplesPerSecond);
                done = false;
                output()->Flush(s.decodePosMs.load());
                // A newer request goes first, before any block of this one.
                if (!s.seekRequestMs.compare_exchange_strong(seekMs, -1)) continue;
            } else if (done) {
                output()->CanWrite();
                if (output()->IsPlaying()) {
                    sleepMs(10);
                    continue;
                }
                postEndOfFile(module.hMainWindow);
                return;
            }

            const int width = s.outputBits / 8;
            const bool dsp = module.dsp_isactive() != 0;
            const int need = (dsp ? 2 : 1) * blockSamples * width;
            if (output()->CanWrite() < need) {
                sleepMs(20);
                continue;
            }
            int32_t count = 0;
            if (stream.readBlock(s.values.data(), count, blockFrames) == nullptr) {
                done = true;
                continue;
            }
            for (int i = 0; i < blockSamples; ++i)
                s.visualised[static_cast<size_t>(i)] = sixteenBits(s.values[i], info.valueBits);
            s.decodePosMs = stream.positionMs();
            module.SAAddPCMData(s.visualised.data(), info.channels, 16, s.decodePosMs.load());
            module.VSAAddPCMData(s.visualised.data(), info.channels, 16, s.decodePosMs.load());
            s.decodePosMs += 576000 / info.sampleRate;
            char* block = reinterpret_cast<char*>(s.outputBuffer.data());
            int length = storeOutput(s.values.data(), count, info.valueBits, s.outputBits, block);
            if (module.dsp_isactive()) {
                const int frames = count / info.channels;
                const int produced = module.dsp_dosamples(
                    s.outputBuffer.data(), frames, s.outputBits, info.channels, info.sampleRate);
                length = produced * info.channels * width;
            }
            // Never hand the output more than the buffer holds, whatever the
            // DSP claims to have made.
            const int capacity = static_cast<int>(s.outputBuffer.size() * sizeof(int16_t));
            length = std::clamp(length, 0, capacity);
            output()->Write(block, length);
        }
    } catch (...) {
        // Nothing may leave the thread; the audio just ends here.
    }
}

void stopDecodeThread() {
    ModuleState& s = state();
    if (s.decodeThread == nullptr) return;
    s.killDecodeThread = 1;
    joinThread(s.decodeThread);
    s.decodeThread = nullptr;
}

// --- callbacks -------------------------------------------------------------

void VO_CDECL config(HostWindow parent) { showMessage(parent, configText, "Configuration"); }

void VO_CDECL about(HostWindow parent) { showMessage(parent, aboutText, "About Vo Winamp Plugin"); }

void VO_CDECL init() {
    try {
        const std::string own = ownModulePath(module.hDllInstance);
        if (own.empty()) return;
        readTitleFormats(settingsFilePath(own, pathSeparator()), state().formats);
    } catch (...) {
        // The default formats stay.
    }
}

void VO_CDECL quit() {}

void VO_CDECL getFileInfo(const char* file, char* title, int* lengthInMs) {
    try {
        ModuleState& s = state();
        if (file != nullptr && file[0] != '\0') {
            if (lengthInMs) *lengthInMs = 0;
            if (title) copyBounded(title, titleCapacity, fileNamePart(file));
            try {
                // A file of its own, apart from the one playing.
                // A name the code page cannot read opens nothing (an empty
                // name would be standard input).
                const std::string name = hostNameToUtf8(file);
                if (name.empty()) return;
                CompressedFile compressed(name);
                if (lengthInMs)
                    *lengthInMs = lengthMs(compressed.totalSamples, compressed.sampleRate,
                                           compressed.channels);
                if (title) {
                    const std::string& format =
                        compressed.tag.hasTag ? s.formats.id3Format : s.formats.normFormat;
                    copyBounded(title, titleCapacity, formatTitle(format, compressed.tag, file));
                }
            } catch (const Error&) {
                // Not a file we can read: the file name part stays.
            }
            return;
        }
        // The playing file (or the one played last).
        if (!s.playbackStream) {
            if (lengthInMs) *lengthInMs = 0;
            if (title) title[0] = '\0';
            return;
        }
        const StreamInfo& info = s.playbackStream->info();
        if (lengthInMs) *lengthInMs = lengthMs(info.totalSamples, info.sampleRate, info.channels);
        if (title) {
            const std::string& format =
                info.tag.hasTag ? s.formats.id3Format : s.formats.normFormat;
            copyBounded(title, titleCapacity, formatTitle(format, info.tag, s.playingFileName));
        }
    } catch (...) {
        if (title) title[0] = '\0';
    }
}

int VO_CDECL infoBox(const char*, HostWindow) { return 0; }

int VO_CDECL isOurFile(const char*) { return 0; }

int VO_CDECL play(const char* file) {
    try {
        ModuleState& s = state();
        // A host that plays again without stopping must not have the stream
        // freed under a running thread.
        stopDecodeThread();
        s.playbackStream.reset();
        s.playbackStream = std::make_unique<PlaybackStream>(hostNameToUtf8(file));
        const StreamInfo& info = s.playbackStream->info();
        if (info.openFailed) return 1;
        // A header without a sample rate or channels cannot be played.
        if (info.sampleRate <= 0 || info.channels <= 0) return 1;

        copyBounded(s.playingFileName, sizeof s.playingFileName, file);
        s.paused = 0;
        s.decodePosMs = 0;
        s.seekRequestMs = -1;

        // An output that cannot play the file's depth is asked for 16 bits.
        int maxLatency = -1;
        for (const int bits : outputDepths(info.valueBits)) {
            maxLatency = output()->Open(info.sampleRate, info.channels, bits, -1, -1);
            s.outputBits = bits;
            if (maxLatency >= 0) break;
        }
        if (maxLatency < 0) return 1;

        const int bitrate = truncateToInt32(static_cast<double>(info.sampleRate) * info.channels *
                                            s.outputBits * 0.001);
        module.SetInfo(bitrate, info.sampleRate / 1000, info.channels, 1);
        module.SAVSAInit(maxLatency, info.sampleRate);
        module.VSASetInfo(info.sampleRate, info.channels);
        output()->SetVolume(-666);

        const size_t channels = static_cast<size_t>(info.channels);
        s.values.assign(blockSamples, 0);
        s.visualised.assign(std::max<size_t>(blockSamples, blockFrames * channels), 0);
        s.outputBuffer.assign(static_cast<size_t>(blockSamples * s.outputBits / 8), 0);
        s.killDecodeThread = 0;
        s.decodeThread = startThread(decodeThread, &s.killDecodeThread);
        if (s.decodeThread == nullptr) {
            output()->Close();
            module.SAVSADeInit();
            return 1;
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

void VO_CDECL pause() {
    state().paused = 1;
    output()->Pause(1);
}

void VO_CDECL unPause() {
    state().paused = 0;
    output()->Pause(0);
}

int VO_CDECL isPaused() { return state().paused.load(); }

void VO_CDECL stop() {
    stopDecodeThread();
    output()->Close();
    module.SAVSADeInit();
}

int VO_CDECL getLength() {
    const ModuleState& s = state();
    if (!s.playbackStream) return 0;
    const StreamInfo& info = s.playbackStream->info();
    return lengthMs(info.totalSamples, info.sampleRate, info.channels);
}

int VO_CDECL getOutputTime() {
    ModuleState& s = state();
    if (!s.playbackStream) return 0;
    const int written = output()->GetWrittenTime();
    const int played = output()->GetOutputTime();
    return s.decodePosMs.load() + played - written;
}

void VO_CDECL setOutputTime(int ms) { state().seekRequestMs = ms; }

void VO_CDECL setVolume(int volume) { output()->SetVolume(volume); }

void VO_CDECL setPan(int pan) { output()->SetPan(pan); }

In_Module module = {
    inModuleVersion,
    description,
    nullptr,  // hMainWindow: host
    nullptr,  // hDllInstance: host
    fileExtensions,
    1,  // is_seekable
    1,  // UsesOutputPlug
    config,
    about,
    init,
    quit,
    getFileInfo,
    infoBox,
    isOurFile,
    play,
    pause,
    unPause,
    isPaused,
    stop,
    getLength,
    getOutputTime,
    setOutputTime,
    setVolume,
    setPan,
    // The host fills in its visualisation, DSP and information calls and
    // the output module.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vo::plugin

extern "C" VO_EXPORT In_Module* VO_CDECL winampGetInModule2(void) { return &vo::plugin::module; }
