// What the test host gives the plug-in: an output module that records every
// call and every byte written and whose CanWrite, IsPlaying, GetOutputTime,
// GetWrittenTime and Open answers a test scripts; recording stand-ins for the
// visualisation, DSP and information calls; and the main window, which counts
// the end-of-file messages it receives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/host_records.h"

namespace vo::plugintest {

struct PcmCall {
    int channels = 0;
    int bitsPerSample = 0;
    int timestamp = 0;
    std::vector<char> bytes;  // the first 2304 bytes of the block
};

struct MessageBoxCall {
    HostWindow owner = nullptr;
    std::string text;
    std::string caption;
    unsigned type = 0;
};

class FakeHost {
  public:
    // Scripted answers (read by the plug-in's threads at any time).
    std::atomic<int> canWrite{1 << 20};
    std::atomic<int> isPlaying{0};
    std::atomic<int> outputTime{0};
    std::atomic<int> writtenTime{0};
    std::atomic<int> openResult{2000};  // the output's latency; negative: cannot open
    // Bit b set: Open refuses b bits per sample (returns -1).
    std::atomic<uint32_t> refusedBits{0};
    std::atomic<int> dspActive{0};
    std::atomic<int> dspDrop{0};  // the DSP returns this many sample frames fewer
    // When not -1, the next Flush asks seekModule (set first) for a seek
    // there, once, before it returns, as the player's thread may at that
    // moment.
    std::atomic<int> seekOnFlush{-1};
    In_Module* seekModule = nullptr;

    // Records; read them through snapshot() or the accessors below.
    struct Record {
        std::vector<std::vector<char>> writes;
        std::vector<std::thread::id> writeThreads;
        std::vector<int> flushes;
        std::vector<size_t> flushWrites;  // the writes made before each flush
        std::vector<std::vector<int>> opens;
        int closes = 0;
        std::vector<int> pauses;
        std::vector<int> volumes;
        std::vector<int> pans;
        std::vector<std::vector<int>> setInfos;
        std::vector<std::vector<int>> visualisationInits;
        int visualisationDeInits = 0;
        std::vector<std::vector<int>> visualisationInfos;
        std::vector<PcmCall> spectrumCalls;  // SAAddPCMData
        std::vector<PcmCall> waveCalls;      // VSAAddPCMData
        std::vector<int> dspFrames;
        int isPlayingPolls = 0;
        std::vector<MessageBoxCall> messageBoxes;
    };

    static FakeHost& instance();

    // Clears every record and restores the default answers.
    void reset();
    Record snapshot();
    std::vector<char> writtenBytes();
    size_t writeCount();
    size_t flushCount();
    int isPlayingPolls();

    // Fills the host's fields of the plug-in's record.
    void attach(In_Module* module, HostInstance instance);
    HostWindow mainWindow() const;

    // End-of-file messages the main window has received (delivers pending
    // messages first where the window system queues them).
    int endOfFileMessages();

    // Polls condition (delivering window messages meanwhile) until it holds or
    // the time runs out; returns its last value.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

    // Called by the stand-ins.
    std::mutex mutex;
    Record record;
    std::atomic<int> endOfFileCount{0};
};

}  // namespace vo::plugintest
