// Argument list of vo: taken as given on POSIX, read from the command line and
// wildcard-expanded on Windows (where no shell does it for the program).
#include "frontend/arguments.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace vo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Case-blind order, with the exact bytes breaking ties so the order is total.
bool lessWithoutCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

#ifdef _WIN32
std::vector<std::string> listDirectory(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}
#endif

}  // namespace

std::vector<CommandArgument> splitCommandLine(const std::string& line) {
    const size_t n = line.size();
    size_t i = 0;
    // The program name ends at the first blank outside quotes; backslashes
    // carry no meaning in it.
    bool inQuotes = false;
    while (i < n && (inQuotes || !isBlank(line[i]))) {
        if (line[i] == '"') inQuotes = !inQuotes;
        ++i;
    }

    std::vector<CommandArgument> args;
    for (;;) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;
        CommandArgument arg;
        inQuotes = false;
        while (i < n) {
            const char c = line[i];
            if (c == '\\') {
                size_t end = i;
                while (end < n && line[end] == '\\') ++end;
                const size_t count = end - i;
                if (end < n && line[end] == '"') {
                    arg.text.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg.text += '"';
                        i = end + 1;
                    } else {
                        i = end;  // the quote toggles quoting below
                    }
                } else {
                    arg.text.append(count, '\\');
                    i = end;
                }
            } else if (c == '"') {
                arg.quoted = true;
                if (inQuotes && i + 1 < n && line[i + 1] == '"') {
                    arg.text += '"';
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
            } else if (!inQuotes && isBlank(c)) {
                break;
            } else {
                arg.text += c;
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // Greedy match with one backtrack point: the latest '*' and where the name
    // stood when it was met.
    size_t p = 0, s = 0;
    size_t starAt = std::string::npos, resumeAt = 0;
    while (s < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[s]))) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = s;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            s = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> expandWildcards(const std::vector<CommandArgument>& args,
                                         const DirectoryLister& list) {
    std::vector<std::string> out;
    for (const CommandArgument& arg : args) {
        const std::string& text = arg.text;
        const size_t cut = text.find_last_of("\\/:");
        const std::string directory =
            cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
        const std::string pattern = cut == std::string::npos ? text : text.substr(cut + 1);
        if (arg.quoted || !hasWildcard(pattern) || hasWildcard(directory)) {
            out.push_back(text);
            continue;
        }
        std::vector<std::string> matches;
        for (const std::string& name : list(directory)) {
            if (name == "." || name == "..") continue;
            if (wildcardMatch(pattern, name)) matches.push_back(name);
        }
        if (matches.empty()) {
            out.push_back(text);
            continue;
        }
        std::sort(matches.begin(), matches.end(), lessWithoutCase);
        for (const std::string& name : matches) out.push_back(directory + name);
    }
    return out;
}

std::vector<std::string> programArguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    return expandWildcards(splitCommandLine(GetCommandLineA()), listDirectory);
#else
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

}  // namespace vo
