// -info: what a compressed file holds, or what a WAV file would be stored as,
// printed from the library's report as "key: value" lines or as one JSON
// object (the keys are fixed, for scripts).
#include <cctype>
#include <ostream>
#include <string>

#include "codec/compressed_file.h"
#include "codec/file_report.h"
#include "drivers/drivers.h"
#include "io/wav_file.h"

namespace vo {

namespace {

bool isWavName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    std::string file = name.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return file.find(".wav") != std::string::npos;
}

FileReport reportOf(const std::string& name) {
    if (isWavName(name)) {
        WavReader reader(name, nullptr);
        return wavFileReport(reader);
    }
    CompressedFile file(name);
    return compressedFileReport(file);
}

}  // namespace

void printFileInfo(const std::string& name, bool json, std::ostream& out) {
    const FileReport r = reportOf(name);
    out << (json ? r.json() : r.text());
}

}  // namespace vo
