// The two records through which the player and an input plug-in talk: the
// input-module record that the plug-in hands out from winampGetInModule2, and
// the output-module record of the player's current output plug-in, reached
// through the input record's outMod field. The layout is fixed by the player:
// every slot uses the C default calling convention, every integer is 32-bit,
// and on 32-bit Windows every field is one 32-bit word (152 and 80 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define VO_CDECL __cdecl
#else
#define VO_CDECL
#endif

extern "C" {

// Window and instance handles travel as opaque pointers.
typedef void* HostWindow;
typedef void* HostInstance;

struct Out_Module {
    int version;
    char* description;
    intptr_t id;
    HostWindow hMainWindow;
    HostInstance hDllInstance;
    void(VO_CDECL* Config)(HostWindow parent);
    void(VO_CDECL* About)(HostWindow parent);
    void(VO_CDECL* Init)(void);
    void(VO_CDECL* Quit)(void);
    // Returns the maximum latency in ms, or a negative value when the device
    // cannot be opened.
    int(VO_CDECL* Open)(int samplerate, int numchannels, int bitspersamp, int bufferlenms,
                        int prebufferms);
    void(VO_CDECL* Close)(void);
    int(VO_CDECL* Write)(char* buf, int len);
    int(VO_CDECL* CanWrite)(void);   // bytes that Write would take now
    int(VO_CDECL* IsPlaying)(void);  // nonzero while written data is still being played
    int(VO_CDECL* Pause)(int pause);
    void(VO_CDECL* SetVolume)(int volume);
    void(VO_CDECL* SetPan)(int pan);
    void(VO_CDECL* Flush)(int t);
    int(VO_CDECL* GetOutputTime)(void);
    int(VO_CDECL* GetWrittenTime)(void);
};

struct In_Module {
    int version;
    char* description;
    HostWindow hMainWindow;     // filled by the host before Init
    HostInstance hDllInstance;  // filled by the host before Init
    char* FileExtensions;       // pairs of NUL-terminated strings, then one more NUL
    int is_seekable;
    int UsesOutputPlug;
    void(VO_CDECL* Config)(HostWindow parent);
    void(VO_CDECL* About)(HostWindow parent);
    void(VO_CDECL* Init)(void);
    void(VO_CDECL* Quit)(void);
    void(VO_CDECL* GetFileInfo)(const char* file, char* title, int* length_in_ms);
    int(VO_CDECL* InfoBox)(const char* file, HostWindow parent);
    int(VO_CDECL* IsOurFile)(const char* file);
    int(VO_CDECL* Play)(const char* file);  // 0 on success
    void(VO_CDECL* Pause)(void);
    void(VO_CDECL* UnPause)(void);
    int(VO_CDECL* IsPaused)(void);
    void(VO_CDECL* Stop)(void);
    int(VO_CDECL* GetLength)(void);
    int(VO_CDECL* GetOutputTime)(void);
    void(VO_CDECL* SetOutputTime)(int ms);
    void(VO_CDECL* SetVolume)(int volume);
    void(VO_CDECL* SetPan)(int pan);

    // Filled by the host: visualisation, DSP and information calls.
    void(VO_CDECL* SAVSAInit)(int maxlatency_ms, int srate);
    void(VO_CDECL* SAVSADeInit)(void);
    void(VO_CDECL* SAAddPCMData)(void* pcm, int nch, int bps, int timestamp);
    int(VO_CDECL* SAGetMode)(void);
    int(VO_CDECL* SAAdd)(void* data, int timestamp, int csa);
    void(VO_CDECL* VSAAddPCMData)(void* pcm, int nch, int bps, int timestamp);
    int(VO_CDECL* VSAGetMode)(int* specNch, int* waveNch);
    int(VO_CDECL* VSAAdd)(void* data, int timestamp);
    void(VO_CDECL* VSASetInfo)(int srate, int nch);
    int(VO_CDECL* dsp_isactive)(void);
    int(VO_CDECL* dsp_dosamples)(short* samples, int numsamples, int bps, int nch, int srate);
    void(VO_CDECL* EQSet)(int on, char data[10], int preamp);
    void(VO_CDECL* SetInfo)(int bitrate, int srate, int stereo, int synched);
    Out_Module* outMod;
};

}  // extern "C"

namespace vo::plugin {

inline constexpr int inModuleVersion = 0x100;
// The message that tells the host's main window that a file has played to its
// end (the window system's first user message plus 2).
inline constexpr unsigned endOfFileMessage = 1026;

}  // namespace vo::plugin

// The player reads these records word by word: on 32-bit targets the layout
// must be exactly one 32-bit word per field.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(In_Module) == 152, "In_Module must be 38 words of 32 bits");
static_assert(sizeof(Out_Module) == 80, "Out_Module must be 20 words of 32 bits");
static_assert(offsetof(In_Module, Config) == 28, "callback slots start at word 7");
static_assert(offsetof(In_Module, SAVSAInit) == 96, "host slots start at word 24");
static_assert(offsetof(In_Module, outMod) == 148, "outMod is the last word");
static_assert(offsetof(Out_Module, Open) == 36, "Open is word 9 of Out_Module");
static_assert(offsetof(Out_Module, GetWrittenTime) == 76, "GetWrittenTime is the last word");
#endif
