// Argument list of vo: taken as given on POSIX, read from the wide command
// line and wildcard-expanded on Windows (where no shell does it for the
// program).
#include "frontend/arguments.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include "common/utf16.h"
#include "common/windows_api.h"
#include "io/native_file.h"
#endif

namespace vo {

namespace {

// Turns the raw command line into the final list of file names. On Windows the UTF-16 line becomes
// UTF-8, splitCommandLine cuts it into arguments that remember whether they were quoted, and
// expandWildcards replaces the unquoted patterns with names from the file system, using
// wildcardMatch to select and lessWithoutCase to order them. Elsewhere programArguments copies
// argv without its first entry. File access goes through the FileLookup passed in, so splitting
// and matching work on strings alone.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The cast to unsigned char comes first because tolower is undefined for negative values other
// than EOF, and bytes of 0x80 and up are negative where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Case-blind order, with the exact bytes breaking ties so the order is total.
bool lessWithoutCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y;
    }
    // One string is a case-blind prefix of the other here, so the shorter goes first: "ab" before
    // "ABC".
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The characters of a UTF-8 string, one entry per sequence; a byte that starts
// no valid sequence stands alone.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3. A stray
        // continuation byte (0x80 to 0xBF) also gives 1, so the loop moves on by at least one byte
        // whatever the input.
        size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text falls back to a single byte, which also keeps
        // the loop below within the string.
        if (i + length > text.size()) length = 1;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

bool sameCharacter(const std::string& a, const std::string& b) {
    // Case is ignored for single bytes only. Longer sequences must be identical, so other letters
    // match across case only if the caller folded both sides beforehand.
    if (a.size() == 1 && b.size() == 1) return lower(a[0]) == lower(b[0]);
    return a == b;
}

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
                    // Three backslashes and a quote give one backslash and a literal quote; two
                    // and a quote give one backslash and leave the quote to be read in the next
                    // round.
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
                // The doubled quote adds one quote character and quoting stays on, since inQuotes
                // is left alone.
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
        // Pushed even when the text is empty, so "" on the command line arrives as an empty quoted
        // argument. A quote left open simply runs to the end of the line.
        args.push_back(std::move(arg));
    }
    return args;
}

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool wildcardMatch(const std::string& patternText, const std::string& nameText) {
    const std::vector<std::string> pattern = characters(patternText);
    const std::vector<std::string> name = characters(nameText);
    // Greedy match with one backtrack point: the latest '*' and where the name
    // stood when it was met.
    size_t p = 0, s = 0;
    size_t starAt = std::string::npos, resumeAt = 0;
    while (s < name.size()) {
        if (p < pattern.size() && (pattern[p] == "?" || sameCharacter(pattern[p], name[s]))) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == "*") {
            starAt = p++;
            resumeAt = s;
        } else if (starAt != std::string::npos) {
            // Let the latest star take one more character and retry what follows it. With a*c
            // against abcc, the star first takes nothing, then b, then bc, after which the last c
            // matches. Earlier stars need no retry, as the latest one can absorb whatever they
            // would have.
            p = starAt + 1;
            s = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == "*") ++p;
    // The name is used up, so the match holds only if nothing but stars was left of the pattern.
    return p == pattern.size();
}

ExpandedArguments expandWildcards(const std::vector<CommandArgument>& args,
                                  const FileLookup& files) {
    ExpandedArguments out;
    for (const CommandArgument& arg : args) {
        const std::string& text = arg.text;
        // A name that exists is meant as it stands, whatever it holds.
        if (arg.quoted || !hasWildcard(text) || (files.exists && files.exists(text))) {
            out.names.push_back(text);
            continue;
        }
        // The colon counts as a separator so that C:*.wav splits into the directory part C: and
        // the pattern *.wav.
        const size_t cut = text.find_last_of("\\/:");
        const std::string directory =
            cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
        const std::string pattern = cut == std::string::npos ? text : text.substr(cut + 1);
        // Each match with its folded form, which orders them as well.
        std::vector<std::pair<std::string, std::string>> matches;
        if (!hasWildcard(directory)) {
            // exists and fold may be left unset, but list is called without a check and must be
            // set whenever a pattern is to be expanded.
            const auto fold = [&](const std::string& t) { return files.fold ? files.fold(t) : t; };
            const std::string folded = fold(pattern);
            for (const std::string& name : files.list(directory)) {
                if (name == "." || name == "..") continue;
                std::string key = fold(name);
                if (wildcardMatch(folded, key)) matches.emplace_back(std::move(key), name);
            }
        }
        if (matches.empty()) {
            out.unmatched = text;
            return out;
        }
        std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return lessWithoutCase(a.first, b.first);
            // Names that fold to the same key are ordered by their listed spelling, so the result
            // does not depend on the order of the listing.
            return lessWithoutCase(a.second, b.second);
        });
        // The listed spelling is passed on, not the folded key, which serves only for matching and
        // sorting.
        for (const auto& match : matches) out.names.push_back(directory + match.second);
    }
    return out;
}

std::string unmatchedPatternMessage(const std::string& pattern) {
    return "Error - " + pattern + ": no file matches this pattern (nothing was done)";
}

ExpandedArguments programArguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const wchar_t* line = GetCommandLineW();
    std::u16string units;
    // wchar_t holds one UTF-16 unit on Windows, so surrogate pairs are copied as two units and
    // joined in the conversion to UTF-8.
    for (; line && *line; ++line) units += static_cast<char16_t>(*line);
    FileLookup files;
    files.exists = native::exists;
    files.list = native::listFolder;
    files.fold = native::lowerCase;
    // Splitting after the conversion is sound because blanks, quotes and backslashes are ASCII,
    // and no byte of a longer UTF-8 sequence has an ASCII value.
    return expandWildcards(splitCommandLine(utf16ToUtf8(units)), files);
#else
    ExpandedArguments out;
    // With argc of 0 there is no program name to skip, and the range is empty instead of starting
    // past its end.
    out.names.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    return out;
#endif
}

}  // namespace vo
