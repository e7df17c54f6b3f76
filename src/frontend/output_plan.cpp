// Output names and the check that no two outputs meet.
#include "frontend/output_plan.h"

#include <cctype>
#include <map>

#include "common/file_name.h"
#include "frontend/file_actions.h"

#ifdef _WIN32
#include "io/native_file.h"
#endif

namespace vo {

namespace {

// The name as the file system compares names that differ only in case.
std::string folded(const std::string& name) {
#ifdef _WIN32
    return native::lowerCase(name);
#else
    std::string text = name;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
#endif
}

// The input with the extension that made it an input replaced.
std::string replaceExtension(const std::string& input, const std::string& extension,
                             const char* newExtension) {
    const size_t start = input.size() - baseName(input).size();
    const std::string lowered = folded(input);
    size_t at = lowered.find(extension, start);
    if (at == std::string::npos) at = input.size();
    return input.substr(0, at) + newExtension;
}

// Where a name identifies a file: an existing file by its numbers, a new
// name by its folder's numbers and its folded name. Names with the same key
// may be one file.
std::string keyOf(const FileIdentity& id, const std::string& path) {
    if (id.exists) return "file " + std::to_string(id.device) + ":" + std::to_string(id.number);
    if (id.folderKnown)
        return "new " + std::to_string(id.device) + ":" + std::to_string(id.number) + "/" +
               folded(id.name);
    return "path " + path;
}

}  // namespace

std::vector<BatchJob> planJobs(const Request& request) {
    std::vector<BatchJob> jobs;
    const bool writes = !request.testOnly && !request.info && !request.tagsInPlace();
    // Compressing to standard output; a restoring run under -console still
    // hands its drivers the name, which they do not write.
    const bool toConsole = request.options.console && request.mode == Mode::compress;
    const auto place = [&](std::string output) {
        if (!writes || toConsole || output.empty()) return std::string();
        if (!request.outdir.empty()) output = joinPath(request.outdir, baseName(output));
        return output;
    };
    if (request.standardInput) {
        std::string output;
        if (!request.wavNames.empty()) output = request.wavNames.front();
        if (!request.compressedNames.empty()) output = request.compressedNames.front();
        // With -console the output is standard output whatever name is given.
        if (request.options.console) output.clear();
        jobs.push_back({"", place(output)});
        return jobs;
    }
    if (request.info) {
        for (const std::string& name : request.compressedNames) jobs.push_back({name, ""});
        for (const std::string& name : request.wavNames) jobs.push_back({name, ""});
        return jobs;
    }
    const bool compress = request.mode == Mode::compress;
    const auto& inputs = compress ? request.wavNames : request.compressedNames;
    const auto& outputs = compress ? request.compressedNames : request.wavNames;
    for (const std::string& input : inputs) {
        const std::string output = !outputs.empty() ? outputs.front()
                                   : compress       ? replaceExtension(input, ".wav", ".vo")
                                                    : replaceExtension(input, ".vo", ".wav");
        jobs.push_back({input, place(output)});
    }
    return jobs;
}

std::string findCollision(const std::vector<BatchJob>& jobs) {
    std::map<std::string, size_t> inputs;  // key: the first job with that input
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].input.empty()) continue;
        const FileIdentity id = identify(jobs[j].input);
        if (id.exists) inputs.emplace(keyOf(id, jobs[j].input), j);
    }
    struct Taken {
        size_t job;
        FileIdentity id;
    };
    std::map<std::string, std::vector<Taken>> outputs;
    std::map<std::string, bool> folding;  // by folder key
    for (size_t j = 0; j < jobs.size(); ++j) {
        const std::string& output = jobs[j].output;
        if (output.empty()) continue;
        const FileIdentity id = identify(output);
        const std::string key = keyOf(id, output);
        const auto input = inputs.find(key);
        if (input != inputs.end())
            return "Error - " + jobs[j].input + " would be written to " + output + ", which is " +
                   jobs[input->second].input + "; nothing was done.";
        for (const Taken& other : outputs[key]) {
            // Names that differ in case only are one file where the folder
            // folds case.
            bool same = true;
            if (!id.exists && id.folderKnown && other.id.name != id.name) {
                const std::string folder = key.substr(0, key.find('/'));
                const auto known = folding.find(folder);
                same = known != folding.end() ? known->second
                                              : (folding[folder] = foldsCase(id.folder));
            }
            if (same)
                return "Error - " + jobs[other.job].input + " and " + jobs[j].input +
                       " would both be written to " + output + "; nothing was done.";
        }
        outputs[key].push_back({j, id});
    }
    return "";
}

}  // namespace vo
