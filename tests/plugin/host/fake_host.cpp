// The recording output module, visualisation and DSP stand-ins, and the main
// window of the test host.
#include "host/fake_host.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vo::plugintest {

namespace {

// The callbacks below get no context argument, so they reach the shared state through the
// singleton.
FakeHost& host() { return FakeHost::instance(); }

// Copies a fixed 2304 bytes whatever nch and bps say, so the block passed in must be at least that
// long.
PcmCall pcmCall(void* pcm, int nch, int bps, int timestamp) {
    PcmCall call{nch, bps, timestamp, {}};
    const char* bytes = static_cast<const char*>(pcm);
    call.bytes.assign(bytes, bytes + 2304);
    return call;
}

extern "C" {

void VO_CDECL outConfig(HostWindow) {}
void VO_CDECL outAbout(HostWindow) {}
void VO_CDECL outInit(void) {}
void VO_CDECL outQuit(void) {}

int VO_CDECL outOpen(int samplerate, int numchannels, int bitspersamp, int bufferlenms,
                     int prebufferms) {
    // The call is recorded before the answer is chosen, so refused opens appear in the record as
    // well.
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.opens.push_back({samplerate, numchannels, bitspersamp, bufferlenms, prebufferms});
    // The range check comes first because shifting a 32-bit value by 32 or more is undefined. With
    // refusedBits at 1 << 24, an open at 24 bits returns -1 while one at 16 bits gets openResult.
    if (bitspersamp >= 0 && bitspersamp < 32 && (host().refusedBits.load() >> bitspersamp & 1))
        return -1;
    return host().openResult.load();
}

void VO_CDECL outClose(void) {
    std::lock_guard<std::mutex> lock(host().mutex);
    ++host().record.closes;
}

int VO_CDECL outWrite(char* buf, int len) {
    std::lock_guard<std::mutex> lock(host().mutex);
    // A zero or negative length is stored as an empty write, so it still counts in writeCount().
    host().record.writes.emplace_back(buf, buf + (len > 0 ? len : 0));
    // Pushed under the same lock as the bytes, so writeThreads[i] is the thread that made
    // writes[i].
    host().record.writeThreads.push_back(std::this_thread::get_id());
    return 0;
}

int VO_CDECL outCanWrite(void) { return host().canWrite.load(); }

int VO_CDECL outIsPlaying(void) {
    {
        // Only the counter needs the lock; the answer is an atomic that a test can change while
        // the plug-in polls.
        std::lock_guard<std::mutex> lock(host().mutex);
        ++host().record.isPlayingPolls;
    }
    return host().isPlaying.load();
}

int VO_CDECL outPause(int pause) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.pauses.push_back(pause);
    return 0;
}

void VO_CDECL outSetVolume(int volume) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.volumes.push_back(volume);
}

void VO_CDECL outSetPan(int pan) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.pans.push_back(pan);
}

void VO_CDECL outFlush(int t) {
    {
        std::lock_guard<std::mutex> lock(host().mutex);
        host().record.flushes.push_back(t);
        host().record.flushWrites.push_back(host().record.writes.size());
    }
    // The exchange takes the request and disarms it in one atomic step, so a nested or concurrent
    // flush can't issue the same seek again.
    const int seek = host().seekOnFlush.exchange(-1);
    if (seek != -1) host().seekModule->SetOutputTime(seek);
}

int VO_CDECL outGetOutputTime(void) { return host().outputTime.load(); }
int VO_CDECL outGetWrittenTime(void) { return host().writtenTime.load(); }

void VO_CDECL savsaInit(int maxlatency, int srate) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.visualisationInits.push_back({maxlatency, srate});
}

void VO_CDECL savsaDeInit(void) {
    std::lock_guard<std::mutex> lock(host().mutex);
    ++host().record.visualisationDeInits;
}

void VO_CDECL saAddPcmData(void* pcm, int nch, int bps, int timestamp) {
    // The block is copied before the lock is taken, so other threads wait only for the push.
    PcmCall call = pcmCall(pcm, nch, bps, timestamp);
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.spectrumCalls.push_back(std::move(call));
}

int VO_CDECL saGetMode(void) { return 0; }
int VO_CDECL saAdd(void*, int, int) { return 0; }

void VO_CDECL vsaAddPcmData(void* pcm, int nch, int bps, int timestamp) {
    PcmCall call = pcmCall(pcm, nch, bps, timestamp);
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.waveCalls.push_back(std::move(call));
}

int VO_CDECL vsaGetMode(int* specNch, int* waveNch) {
    if (specNch) *specNch = 0;
    if (waveNch) *waveNch = 0;
    return 0;
}

int VO_CDECL vsaAdd(void*, int) { return 0; }

void VO_CDECL vsaSetInfo(int srate, int nch) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.visualisationInfos.push_back({srate, nch});
}

int VO_CDECL dspIsActive(void) { return host().dspActive.load(); }

int VO_CDECL dspDoSamples(short*, int numsamples, int, int, int) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.dspFrames.push_back(numsamples);
    // The samples are left as they are; only the returned count shrinks. With dspDrop at 100, 576
    // frames in give 476 back.
    return numsamples - host().dspDrop.load();
}

void VO_CDECL eqSet(int, char[10], int) {}

void VO_CDECL setInfo(int bitrate, int srate, int stereo, int synched) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().record.setInfos.push_back({bitrate, srate, stereo, synched});
}

}  // extern "C"

char outDescription[] = "Recording output";

// The initialisers are positional and must follow the member order of Out_Module. Swapping two
// with the same signature, such as outSetVolume and outSetPan, would still compile.
Out_Module fakeOutput = {
    0x10,         outDescription, 0,           nullptr,          nullptr,
    outConfig,    outAbout,       outInit,     outQuit,          outOpen,
    outClose,     outWrite,       outCanWrite, outIsPlaying,     outPause,
    outSetVolume, outSetPan,      outFlush,    outGetOutputTime, outGetWrittenTime,
};

#ifdef _WIN32
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only the exact message with both parameters zero is counted, the same test PostMessageA
    // applies in the POSIX build.
    if (message == vo::plugin::endOfFileMessage && wparam == 0 && lparam == 0) {
        ++host().endOfFileCount;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// A message-only window: it receives posted messages and needs no display.
HWND createMainWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "vo_test_host";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "vo_test_host", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

void deliverMessages() {
    MSG message;
    // The null window takes messages for any window of the calling thread, but of that thread
    // only. Messages to the main window are therefore delivered only when this runs on the thread
    // that created it, the first to call mainWindow().
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
#else
// Stands for the main window; the plug-in only passes it back.
int mainWindowToken;

// Nothing is queued here: PostMessageA below raises the counter directly.
void deliverMessages() {}
#endif

}  // namespace

FakeHost& FakeHost::instance() {
    static FakeHost fake;
    return fake;
}

void FakeHost::reset() {
    // Runs before the counter is cleared, so an end-of-file message still queued from an earlier
    // test is counted now and then wiped, not carried into the next one.
    deliverMessages();
    std::lock_guard<std::mutex> lock(mutex);
    record = Record();
    // These values repeat the initialisers in the class, so change both together. seekModule keeps
    // its value, which has no effect while seekOnFlush is -1.
    canWrite = 1 << 20;
    isPlaying = 0;
    outputTime = 0;
    writtenTime = 0;
    openResult = 2000;
    refusedBits = 0;
    dspActive = 0;
    dspDrop = 0;
    seekOnFlush = -1;
    endOfFileCount = 0;
}

FakeHost::Record FakeHost::snapshot() {
    // The whole record is copied under the lock, so a test can inspect it while the plug-in's
    // threads go on recording.
    std::lock_guard<std::mutex> lock(mutex);
    return record;
}

std::vector<char> FakeHost::writtenBytes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<char> all;
    // Joins the blocks in call order, so the result doesn't depend on how the plug-in split its
    // output.
    for (const auto& write : record.writes) all.insert(all.end(), write.begin(), write.end());
    return all;
}

size_t FakeHost::writeCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return record.writes.size();
}

size_t FakeHost::flushCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return record.flushes.size();
}

int FakeHost::isPlayingPolls() {
    std::lock_guard<std::mutex> lock(mutex);
    return record.isPlayingPolls;
}

HostWindow FakeHost::mainWindow() const {
#ifdef _WIN32
    // Created once, on the first call, and owned by the calling thread from then on.
    static HWND window = createMainWindow();
    return window;
#else
    // The address serves only as an identity, which PostMessageA compares with the window it is
    // given.
    return &mainWindowToken;
#endif
}

void FakeHost::attach(In_Module* module, HostInstance instance) {
    module->hMainWindow = mainWindow();
    module->hDllInstance = instance;
    module->SAVSAInit = savsaInit;
    module->SAVSADeInit = savsaDeInit;
    module->SAAddPCMData = saAddPcmData;
    module->SAGetMode = saGetMode;
    module->SAAdd = saAdd;
    module->VSAAddPCMData = vsaAddPcmData;
    module->VSAGetMode = vsaGetMode;
    module->VSAAdd = vsaAdd;
    module->VSASetInfo = vsaSetInfo;
    module->dsp_isactive = dspIsActive;
    module->dsp_dosamples = dspDoSamples;
    module->EQSet = eqSet;
    module->SetInfo = setInfo;
    module->outMod = &fakeOutput;
}

int FakeHost::endOfFileMessages() {
    // Queued messages must be dispatched first, or the counter would lag behind what was posted.
    deliverMessages();
    return endOfFileCount.load();
}

bool FakeHost::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        deliverMessages();
        // Tested before the deadline, so the condition is evaluated at least once even with a zero
        // limit, and one that came true during the last sleep still counts. The mutex isn't held
        // here, so the condition can call the locking accessors.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace vo::plugintest

#ifndef _WIN32
// The two window functions the POSIX plug-in takes from its host.
extern "C" int PostMessageA(void* hwnd, unsigned msg, uintptr_t wparam, intptr_t lparam) {
    using vo::plugintest::FakeHost;
    // Counted at once on the posting thread; the counter is atomic, so no lock is needed. Other
    // messages are dropped but still report success.
    if (hwnd == FakeHost::instance().mainWindow() && msg == vo::plugin::endOfFileMessage &&
        wparam == 0 && lparam == 0)
        ++FakeHost::instance().endOfFileCount;
    return 1;
}

extern "C" int MessageBoxA(void* hwnd, const char* text, const char* caption, unsigned type) {
    using vo::plugintest::FakeHost;
    // The call is recorded and returns without showing a dialog, so a test never blocks on user
    // input.
    std::lock_guard<std::mutex> lock(FakeHost::instance().mutex);
    FakeHost::instance().record.messageBoxes.push_back({hwnd, text, caption, type});
    return 1;
}
#endif
