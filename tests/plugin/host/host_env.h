// What every host test shares: the run's compressed files and two loaded
// copies of the plug-in, each in a "Plugins" folder of its own so that its
// settings file is looked for in the folder above.
#pragma once

#include <string>

#include "host/fake_host.h"
#include "host/host_files.h"
#include "host/module_loader.h"

namespace vo::plugintest {

struct HostFiles {
    TestFile stereo;        // 44.1 kHz stereo, 3 frames, ends inside a block
    TestFile mono;          // 22.05 kHz mono, 3 frames, ends inside a block
    TestFile longSeekable;  // 10 kHz stereo, 18 frames: two segments
    TestFile noseek;        // made with seeking off
    TestFile tagged;        // with an ID3v1 tag appended
    TestFile id3v2;         // longSeekable with an ID3v2 tag in front
    std::string wav;        // a WAV file, not compressed
    std::string missing;    // a name that does not exist
};

const HostFiles& files();

// The copy the playback tests drive, and its settings file.
LoadedModule& player();
std::string playerSettingsPath();

// A copy that is never played and has no settings file.
LoadedModule& freshPlayer();

// The bytes of count samples from first on, as the output receives them.
std::vector<char> sampleBytes(const std::vector<int16_t>& samples, size_t first, size_t count);

}  // namespace vo::plugintest
