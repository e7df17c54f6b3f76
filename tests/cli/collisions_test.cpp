// The real vo program with batches whose outputs would meet: two arguments
// that give one output file, by name, by case, through a hard link or a
// symbolic link, are refused before any file is touched, in a plain batch
// and under -outdir. And an option's value is never a file name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::ShellResult;
using test::TempDir;

// Two tones over 3000 sample values, stereo. The same seed must give the same bytes, because the
// last test calls this again to check a restored file; different seeds keep two inputs from being
// mistaken for each other.
std::string smallWav(uint32_t seed) {
    return test::makeWav(test::WavShape(), test::tones(3000, 2, seed));
}

// Every entry under path with what it is: a file's bytes with its device
// and inode (so a hard link shows), a link's target, a folder's entries.
void snapshot(const std::string& path, const std::string& shown,
              std::map<std::string, std::string>& out) {
    struct stat st = {};
    // lstat, not stat, so a link is recorded as a link. Following it would make the folder link
    // made by "ln -s . here" recurse into itself.
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating zero, so the length has to come from n; a failure (-1) is
        // recorded as an empty target.
        out[shown] = "link " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
        out[shown] = "folder";
        for (const std::string& name : test::listDir(path))
            snapshot(path + "/" + name, shown + "/" + name, out);
    } else {
        // The bytes alone would miss a file rewritten with equal content. The modification time
        // shows a rewrite in place, and the inode number shows a replacement by a new file.
        out[shown] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + " " + test::readFile(path);
    }
}

// ASSERT_EQ can only be used in a function that returns void, so the recursive overload fills a
// map and this one returns it. Keys are relative to the folder, such as "./out/a.vo".
std::map<std::string, std::string> snapshot(const TempDir& dir) {
    std::map<std::string, std::string> out;
    snapshot(dir.path(), ".", out);
    return out;
}

// Gives the raw std::system status, which the tests only compare with 0. The folder is put in
// single quotes, so its path must not contain one.
int run(const TempDir& dir, const std::string& line) {
    return std::system(("cd '" + dir.path() + "' && " + line).c_str());
}

TEST(Collisions, TwoArgumentsForOneOutputAreRefusedAndNothingIsTouched) {
    struct Case {
        const char* title;
        std::vector<const char*> wavs;  // made with these names (folders included)
        std::vector<const char*> vos;   // compressed files made from the first WAV
        const char* setUp;              // shell lines run in the folder before vo
        const char* args;
        const char* message;
    };
    // Where two arguments meet, the message names the output as derived from the second one: a.wav
    // and here/a.wav give here/a.vo, although a.vo is the same file.
    const Case cases[] = {
        {"case of the extension",
         {"a.wav", "a.WAV"},
         {},
         "",
         "a.wav a.WAV",
         "Error - a.wav and a.WAV would both be written to a.vo; nothing was done."},
        {"a backup copy",
         {"t.wav", "t.wav.bak"},
         {},
         "",
         "t.wav t.wav.bak",
         "Error - t.wav and t.wav.bak would both be written to t.vo; nothing was done."},
        {"a longer extension",
         {"x.wave", "x.wav"},
         {},
         "",
         "x.wave x.wav",
         "Error - x.wave and x.wav would both be written to x.vo; nothing was done."},
        {"compressed names",
         {},
         {"p.vo", "p.VO"},
         "",
         "p.vo p.VO",
         "Error - p.vo and p.VO would both be written to p.wav; nothing was done."},
        {"outputs that are hard links",
         {"a.wav", "b.wav"},
         {"a.vo"},
         "ln a.vo b.vo",
         "a.wav b.wav",
         "Error - a.wav and b.wav would both be written to b.vo; nothing was done."},
        {"a folder through a symbolic link",
         {"a.wav"},
         {},
         "ln -s . here",
         "a.wav here/a.wav",
         "Error - a.wav and here/a.wav would both be written to here/a.vo; nothing was done."},
        {"an output that is an input",
         {"a.wav"},
         {},
         "ln a.wav a.vo",
         "a.wav",
         "Error - a.wav would be written to a.vo, which is a.wav; nothing was done."},
        // Under -outdir.
        {"-outdir: case of the extension",
         {"a.wav", "a.WAV"},
         {},
         "mkdir out",
         "-outdir=out a.wav a.WAV",
         "Error - a.wav and a.WAV would both be written to out/a.vo; nothing was done."},
        {"-outdir: a backup copy",
         {"t.wav", "t.wav.bak"},
         {},
         "mkdir out",
         "-outdir=out t.wav t.wav.bak",
         "Error - t.wav and t.wav.bak would both be written to out/t.vo; nothing was done."},
        {"-outdir: a longer extension",
         {"x.wave", "x.wav"},
         {},
         "mkdir out",
         "-outdir=out x.wave x.wav",
         "Error - x.wave and x.wav would both be written to out/x.vo; nothing was done."},
        {"-outdir: compressed names",
         {},
         {"p.vo", "p.VO"},
         "mkdir out",
         "-outdir=out p.vo p.VO",
         "Error - p.vo and p.VO would both be written to out/p.wav; nothing was done."},
        {"-outdir: outputs that are hard links",
         {"a.wav", "b.wav"},
         {},
         "mkdir out && echo old > out/a.vo && ln out/a.vo out/b.vo",
         "-outdir=out a.wav b.wav",
         "Error - a.wav and b.wav would both be written to out/b.vo; nothing was done."},
        {"-outdir: an output that is a symbolic link",
         {"a.wav", "b.wav"},
         {},
         "mkdir out && echo old > out/b.vo && ln -s b.vo out/a.vo",
         "-outdir=out a.wav b.wav",
         "Error - a.wav and b.wav would both be written to out/b.vo; nothing was done."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        uint32_t seed = 1;
        // Each WAV gets its own seed, so a.wav and a.WAV differ in content as well as in name.
        for (const char* name : c.wavs) test::writeFile(dir.file(name), smallWav(seed++));
        // The program compresses one WAV and the result is copied to each name. The source files
        // are then removed, so that the folder holds just what the case describes.
        if (!c.vos.empty()) {
            test::writeFile(dir.file("source.wav"), smallWav(9));
            ASSERT_EQ(test::shell(dir, "vo source.wav").status, 0);
            for (const char* name : c.vos)
                ASSERT_EQ(run(dir, std::string("cp source.vo '") + name + "'"), 0);
            ASSERT_EQ(run(dir, "rm source.vo source.wav"), 0);
        }
        // An empty setUp must be skipped: run would end the shell line with "&&" and nothing after
        // it, which is a syntax error.
        if (*c.setUp) {
            ASSERT_EQ(run(dir, c.setUp), 0);
        }
        // Taken after setUp, so the links and old outputs it made are compared too.
        const auto before = snapshot(dir);
        // The most a batch could lose: outputs replaced, inputs removed.
        const ShellResult r = test::shell(dir, std::string("vo -overwrite -delete ") + c.args);
        // 255 is the status of a refused command line; a file that fails while being processed
        // gives 1.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_EQ(r.out, "");
        // Comparing whole maps also catches an entry that was added, such as a leftover temporary
        // file, or one that was removed.
        EXPECT_EQ(snapshot(dir), before);
    }
}

TEST(Collisions, NamesThatDifferInCaseAreTwoFilesWhereTheFolderSaysSo) {
    // A folder that tells the case of names apart keeps both outputs.
    TempDir dir;
    // The inputs sit in separate folders, so their names can only meet in out.
    ASSERT_EQ(run(dir, "mkdir x y out"), 0);
    test::writeFile(dir.file("x/Song.wav"), smallWav(1));
    test::writeFile(dir.file("y/song.wav"), smallWav(2));
    test::writeFile(dir.file("out/keep"), "an entry that shows how the folder compares names");
    const ShellResult r = test::shell(dir, "vo -outdir=out x/Song.wav y/song.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte order puts capitals first: "Song.vo", "keep", "song.vo".
    EXPECT_EQ(test::listDir(dir.file("out")),
              (std::vector<std::string>{"Song.vo", "keep", "song.vo"}));
}

TEST(Collisions, AnOptionsValueIsNeverAFileName) {
    TempDir dir;
    // The folder's name contains ".wav", so a search of the arguments for that text would find it
    // inside the option.
    ASSERT_EQ(run(dir, "mkdir backup.wav.d"), 0);
    test::writeFile(dir.file("a.wav"), smallWav(1));
    const ShellResult r = test::shell(dir, "vo -outdir=backup.wav.d -delete a.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // An input that -delete had to keep would be reported here as a warning.
    EXPECT_EQ(r.err, "");
    // a.wav is gone, and nothing named after the option's value was made beside the folder.
    EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{"backup.wav.d"});
    EXPECT_EQ(test::listDir(dir.file("backup.wav.d")), std::vector<std::string>{"a.vo"});
    // Without -outdir the WAV is written beside its input, inside the folder. The ".wav" in the
    // folder part of the path must not hide that the argument is a .vo file.
    ASSERT_EQ(test::shell(dir, "vo backup.wav.d/a.vo").status, 0);
    // EXPECT_TRUE with == keeps a mismatch from printing two whole binary files.
    EXPECT_TRUE(test::readFile(dir.file("backup.wav.d/a.wav")) == smallWav(1));
}

}  // namespace
}  // namespace vo
