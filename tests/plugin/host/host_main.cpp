// The test host's entry point: finds the plug-in module (the first argument,
// or the file beside this program), makes the run's temporary folder and
// removes it at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "host/host_env.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vo::plugintest {

namespace {

namespace fs = std::filesystem;

// All three stay null until HostEnvironment::SetUp fills them, and TearDown clears them again. The
// accessors below dereference them unchecked, so they may be called only while tests run.
HostFiles* sharedFiles = nullptr;
LoadedModule* playerModule = nullptr;
LoadedModule* freshModule = nullptr;

// A copy of the built module in <run>/<name>/Plugins.
std::string copyModule(const std::string& name, const std::string& fileName) {
    // The folder above Plugins is the one where playerSettingsPath looks for Winamp.ini, so each
    // copy has a settings folder of its own.
    const fs::path plugins = fs::path(runFolder()) / name / "Plugins";
    fs::create_directories(plugins);
    const fs::path copy = plugins / fileName;
    fs::copy_file(builtModulePath(), copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// An ID3v2.3 tag with a title and an artist in Latin-1, and padding, as a
// tagger puts it in front of a file.
std::string id3v2Tag(const std::string& title, const std::string& artist) {
    std::string body;
    for (const auto& [id, text] : {std::pair<std::string, std::string>{"TIT2", title},
                                   std::pair<std::string, std::string>{"TPE1", artist}}) {
        // The leading zero byte marks the text as Latin-1 and counts in the frame's size: "Tagged
        // Title" gives 13.
        const std::string data = std::string(1, '\0') + text;
        const auto n = static_cast<uint32_t>(data.size());
        // A version 2.3 frame stores its size as a plain big-endian number, unlike the tag header
        // below. The two zero bytes are the frame's flags.
        body += id +
                std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 8), static_cast<char>(n)} +
                std::string(2, '\0') + data;
    }
    body += std::string(300, '\0');
    const auto n = static_cast<uint32_t>(body.size());
    // The header holds the size without its own 10 bytes, seven bits to a byte. For the tag made
    // in SetUp, frames of 23 and 24 bytes and 300 of padding give 347, stored as 0, 0, 2, 91. The
    // explicit length 6 keeps the zero bytes of the literal.
    return std::string("ID3\x03\0\0", 6) +
           std::string{static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F),
                       static_cast<char>(n >> 7 & 0x7F), static_cast<char>(n & 0x7F)} +
           body;
}

class HostEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        auto* made = new HostFiles;
        const std::string& folder = runFolder();
        // Sample counts cover all channels together. 200000 is 173 blocks of 1152 and a rest of
        // 704, so playback ends on a short block.
        made->stereo = makeCompressedFile(folder, "stereo", 2, 44100, 200000, true, 1);
        made->mono = makeCompressedFile(folder, "mono", 1, 22050, 150000, true, 2);
        // Eighteen frames, the last one 1000 samples short, reach past the segment start at frame
        // 16 and last about 66 s, which leaves room for the seeks to 61 and 62 s.
        made->longSeekable =
            makeCompressedFile(folder, "long", 2, 10000, 18 * 73728 - 1000, true, 3);
        made->noseek = makeCompressedFile(folder, "noseek", 2, 44100, 20000, false, 4);
        made->tagged = makeCompressedFile(folder, "tagged", 2, 44100, 30000, true, 5);
        writeBytes(made->tagged.path,
                   readBytes(made->tagged.path) +
                       id3Tag("Name", "Artist", "Album", "2001", "Comment", 7, 130));
        // The expected samples are copied unchanged; only the path and the bytes in front of the
        // audio differ.
        made->id3v2 = made->longSeekable;
        made->id3v2.path = joinPath(folder, "id3v2.vo");
        writeBytes(made->id3v2.path,
                   id3v2Tag("Tagged Title", "Tagged Artist") + readBytes(made->longSeekable.path));
        made->wav = joinPath(folder, "stereo.wav");
        made->missing = joinPath(folder, "missing.vo");
        sharedFiles = made;

        // Loading one file twice would give the same module with shared globals, so each instance
        // needs its own copy.
        playerModule = new LoadedModule(copyModule("player", moduleFileName()));
        freshModule = new LoadedModule(copyModule("fresh", "fresh_" + moduleFileName()));
    }

    void TearDown() override {
        // The decode thread must end before the module's code is unloaded.
        if (playerModule) playerModule->record().Stop();
        // The modules go before main removes the folder, since Windows does not delete a loaded
        // DLL.
        delete playerModule;
        delete freshModule;
        delete sharedFiles;
        playerModule = freshModule = nullptr;
        sharedFiles = nullptr;
    }
};

}  // namespace

const HostFiles& files() { return *sharedFiles; }
LoadedModule& player() { return *playerModule; }
LoadedModule& freshPlayer() { return *freshModule; }

std::string playerSettingsPath() {
    return (fs::path(runFolder()) / "player" / "Winamp.ini").string();
}

// Gives the samples as little-endian bytes, so -2 becomes FE FF. A range that runs past the end
// yields only the samples there are.
std::vector<char> sampleBytes(const std::vector<int16_t>& samples, size_t first, size_t count) {
    std::vector<char> bytes;
    bytes.reserve(count * 2);
    for (size_t i = first; i < first + count && i < samples.size(); ++i) {
        const auto value = static_cast<uint16_t>(samples[i]);
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    return bytes;
}

}  // namespace vo::plugintest

namespace {

std::filesystem::path ownFolder(const char* argv0) {
#ifdef _WIN32
    char path[1024] = {};
    if (GetModuleFileNameA(nullptr, path, sizeof path) > 0)
        return std::filesystem::path(path).parent_path();
#else
    std::error_code error;
    // Where this link cannot be read, the error code leads to the argv[0] fallback instead of an
    // exception.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
#endif
    return std::filesystem::absolute(argv0).parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    // This takes the test flags out of argv, so that argv[1] below is the module's path.
    testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    using vo::plugintest::builtModulePath;
    using vo::plugintest::HostEnvironment;
    using vo::plugintest::moduleFileName;
    using vo::plugintest::runFolder;

    builtModulePath() = argc > 1 ? fs::absolute(argv[1]).string()
                                 : (ownFolder(argv[0]) / moduleFileName()).string();
    if (!fs::exists(builtModulePath())) {
        std::cerr << "plug-in module not found: " << builtModulePath() << "\n";
        return 2;
    }

    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder = fs::temp_directory_path() / ("vo-host-" + std::to_string(stamp));
    fs::create_directories(folder);
    // SetUp reads this folder, so it must be set before the tests run.
    runFolder() = folder.string();

    // GoogleTest takes ownership of the environment and deletes it.
    testing::AddGlobalTestEnvironment(new HostEnvironment);

    const int result = RUN_ALL_TESTS();

    std::error_code error;
    // A folder that cannot be removed leaves the test result as it is.
    fs::remove_all(folder, error);
    return result;
}
