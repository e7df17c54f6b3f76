// vo -tag, -tag-from and -tags as a user runs them: every edit keeps the
// stored WAV bytes (the file restores the same WAV file, compared byte for
// byte), an edit killed at any moment leaves the old file or the new one,
// and every refusal names the file or the argument and touches nothing.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::ShellResult;
using test::TempDir;
using ::testing::HasSubstr;

std::string infoChunk(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string body = "INFO";
    for (const auto& [id, text] : entries) {
        std::string t = text + '\0';
        if (t.size() & 1) t += '\0';
        body += id + test::le32(static_cast<uint32_t>(text.size() + 1)) + t;
    }
    return test::chunk("LIST", body);
}

std::string tagsJson(const TempDir& dir, const std::string& file) {
    const ShellResult r = test::shell(dir, "vo -tags -json " + file);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The file restores to exactly the WAV file it was made from.
void expectRestores(const TempDir& dir, const std::string& vo, const std::string& wav) {
    const ShellResult r =
        test::shell(dir, "vo -quiet -overwrite " + vo + " restored.wav && cmp restored.wav " + wav);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

std::vector<std::string> temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : test::listDir(dir.path()))
        if (name.rfind(".vo-", 0) == 0) found.push_back(name);
    return found;
}

TEST(TagEdit, SetLongerRemoveCopyAndTheWavStaysTheSame) {
    TempDir dir;
    test::WavShape shape;
    shape.chunksAfter = {infoChunk({{"INAM", "Info Title"}, {"IART", "Info Artist"}})};
    test::writeFile(dir.file("a.wav"), test::makeWav(shape, test::tones(3 * 73728, 2, 3)));
    test::WavShape other;
    other.chunksBefore = {infoChunk({{"IPRD", "Other Album"}, {"ICRD", "1987"}})};
    test::writeFile(dir.file("b.wav"), test::makeWav(other, test::tones(1000, 1, 4)));
    ASSERT_EQ(test::shell(dir, "vo -quiet a.wav && vo -quiet b.wav").status, 0);
    ASSERT_EQ(test::shell(dir, "vo -quiet -tag title=B -tag REPLAYGAIN_TRACK_GAIN=-1.00\\ dB b.vo")
                  .status,
              0);
    struct Step {
        const char* args;
        const char* says;
        const char* json;
    };
    const std::vector<Step> steps = {
        {"-tag title=Song -tag 'comment=Ünï \"quoted\"'", "a.vo: tags written\n",
         R"({"file": "a.vo", "tags": {"title": "Song", "artist": "Info Artist", "comment": "Ünï \"quoted\""}, "tags_from": {"title": "ID3v2.4", "artist": "INFO", "comment": "ID3v2.4"}})"},
        {"-tag 'title=A much longer title than the one before'", "a.vo: tags written (in place)\n",
         R"({"file": "a.vo", "tags": {"title": "A much longer title than the one before", "artist": "Info Artist", "comment": "Ünï \"quoted\""}, "tags_from": {"title": "ID3v2.4", "artist": "INFO", "comment": "ID3v2.4"}})"},
        {"-tag title=A\\ much\\ longer\\ title\\ than\\ the\\ one\\ before",
         "a.vo: tags unchanged\n", nullptr},
        // Removed from ID3v2: the WAV's own INFO title shows again.
        {"-tag title= -tag COMMENT=", "a.vo: tags written (in place)\n",
         R"({"file": "a.vo", "tags": {"title": "Info Title", "artist": "Info Artist"}, "tags_from": {"title": "INFO", "artist": "INFO"}})"},
        // b.vo's fields, its INFO ones too.
        {"-tag-from=b.vo -tag year=2001", "a.vo: tags written (in place)\n",
         R"({"file": "a.vo", "tags": {"title": "B", "artist": "Info Artist", "album": "Other Album", "year": "2001", "REPLAYGAIN_TRACK_GAIN": "-1.00 dB"}, "tags_from": {"title": "ID3v2.4", "artist": "INFO", "album": "ID3v2.4", "year": "ID3v2.4", "REPLAYGAIN_TRACK_GAIN": "ID3v2.4"}})"},
        {"-tag-from=b.wav", "a.vo: tags written (in place)\n",
         R"({"file": "a.vo", "tags": {"title": "B", "artist": "Info Artist", "album": "Other Album", "year": "1987", "REPLAYGAIN_TRACK_GAIN": "-1.00 dB"}, "tags_from": {"title": "ID3v2.4", "artist": "INFO", "album": "ID3v2.4", "year": "ID3v2.4", "REPLAYGAIN_TRACK_GAIN": "ID3v2.4"}})"},
        {"-tag title=$(printf '%06000d' 0)", "a.vo: tags written\n", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args);
        const ShellResult r = test::shell(dir, std::string("vo ") + step.args + " a.vo");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, step.says);
        EXPECT_EQ(r.err, "");
        if (step.json) {
            EXPECT_EQ(tagsJson(dir, "a.vo"), std::string(step.json) + "\n");
        }
        expectRestores(dir, "a.vo", "a.wav");
        EXPECT_TRUE(temporaries(dir).empty());
    }
    // The text list, one FIELD=VALUE per line, each named with several files.
    ShellResult r = test::shell(dir, "vo -tags b.vo");
    EXPECT_EQ(r.out, "title=B\nalbum=Other Album\nyear=1987\nREPLAYGAIN_TRACK_GAIN=-1.00 dB\n");
    r = test::shell(dir, "vo -quiet -tags b.vo b.wav");
    EXPECT_EQ(r.out,
              "b.wav: album=Other Album\nb.wav: year=1987\nb.vo: title=B\nb.vo: album=Other "
              "Album\nb.vo: year=1987\nb.vo: REPLAYGAIN_TRACK_GAIN=-1.00 dB\n");
    // Compressing with -tag: the new file has the fields.
    r = test::shell(dir, "vo -quiet -overwrite -tag artist=New b.wav c.vo");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::shell(dir, "vo -tags c.vo").out, "artist=New\nalbum=Other Album\nyear=1987\n");
    expectRestores(dir, "c.vo", "b.wav");
}

TEST(TagEdit, AnAppendedId3v1TagIsKeptWithANote) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), test::makeWav(test::WavShape(), test::tones(5000, 2, 1)));
    ASSERT_EQ(test::shell(dir, "vo -quiet a.wav").status, 0);
    std::string v1 = "TAG" + std::string(30, '\0');
    v1.replace(3, 5, "Old 1");
    v1.resize(127, '\0');
    v1 += '\xff';  // no genre
    test::writeFile(dir.file("a.vo"), test::readFile(dir.file("a.vo")) + v1);
    test::writeFile(dir.file("a+tag.wav"), test::readFile(dir.file("a.wav")) + v1);
    const ShellResult r = test::shell(dir, "vo -tag artist=Band a.vo");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Note: a.vo ends with an ID3v1 tag, kept as it is"));
    EXPECT_EQ(test::shell(dir, "vo -tags a.vo").out, "title=Old 1\nartist=Band\n");
    expectRestores(dir, "a.vo", "a+tag.wav");
}

TEST(TagEdit, ModeOwnerLinksAndTimesAreKept) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), test::makeWav(test::WavShape(), test::tones(5000, 2, 1)));
    ASSERT_EQ(test::shell(dir,
                          "vo -quiet a.wav && mkdir sub && mv a.vo sub/ && ln -s sub/a.vo "
                          "link.vo && chmod 640 sub/a.vo && touch -d @978307200 sub/a.vo")
                  .status,
              0);
    const auto statOf = [&](const std::string& name) {
        struct stat st = {};
        EXPECT_EQ(lstat(dir.file(name).c_str(), &st), 0);
        return st;
    };
    // A rewrite (a large field), then an edit in place, both with -preserve.
    for (const std::string& field : {"title=" + std::string(5000, 'x'), std::string("title=y")}) {
        ASSERT_EQ(test::shell(dir, "vo -quiet -preserve -tag " + field + " link.vo").status, 0);
        EXPECT_TRUE(S_ISLNK(statOf("link.vo").st_mode));
        EXPECT_EQ(statOf("sub/a.vo").st_mode & 07777, 0640u);
        EXPECT_EQ(statOf("sub/a.vo").st_mtime, 978307200);
    }
    EXPECT_EQ(test::shell(dir, "vo -tags link.vo").out, "title=y\n");
    ASSERT_EQ(
        test::shell(dir, "vo -quiet -tag title=" + std::string(5000, 'z') + " link.vo").status, 0);
    EXPECT_GT(statOf("sub/a.vo").st_mtime, 978307200);
    EXPECT_EQ(statOf("sub/a.vo").st_mode & 07777, 0640u);
    expectRestores(dir, "link.vo", "a.wav");
}

TEST(TagEdit, RefusalsNameTheFileOrArgumentAndTouchNothing) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), test::makeWav(test::WavShape(), test::tones(5000, 2, 1)));
    ASSERT_EQ(test::shell(dir,
                          "vo -quiet a.wav && cp a.wav wav.vo && head -c 40 a.vo > cut.vo && "
                          "vo -quiet -tag title=Old a.vo && cp a.vo before.vo")
                  .status,
              0);
    struct Case {
        const char* args;
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"-tag title=x wav.vo", 1, "Error - file wav.vo is a WAV file, not a compressed file"},
        {"-tag title=x cut.vo", 1, "cut.vo"},
        {"-tag title=x missing.vo", 1, "missing.vo not found"},
        {"-tag-from=missing.wav a.vo", 1, "missing.wav"},
        {"-tag-from=cut.vo a.vo", 1, "cut.vo"},
        {"-tag title a.vo", 255, "-tag title: give a field, as -tag FIELD=VALUE"},
        {"a.vo -tag", 255, "-tag: give a field"},
        {"-tag =x a.vo", 255, "-tag =x: a field needs a name"},
        {"-tag \"$(printf 'ti\\ttle=x')\" a.vo", 255, "a field name is printable ASCII"},
        {"-tag \"$(printf 'title=\\377')\" a.vo", 255,
         "-tag title=\xff: the value is not UTF-8 text"},
        {"-tag title=x artist=y a.vo", 255,
         "artist=y: no such file; a field is given as -tag artist=y"},
        {"-tag title=x -info a.vo", 255, "-info: cannot be used with -tag"},
        {"-tags -test a.vo", 255, "-test: cannot be used with -tags"},
        {"-tag title=x -outdir=. a.vo", 255, "-outdir: restores or compresses files"},
        {"-tag title=x -delete a.vo", 255, "-delete: restores or compresses files"},
        {"-tag title=x -console a.vo", 255, "works on named files"},
        {"-tag title=x - < a.vo", 255, "works on named files"},
        {"-tag title=x", 255, "-tag: name the .vo files"},
        {"-tag title=x a.vo a.wav", 255, "a.wav: -tag writes the tags of .vo files"},
        {"-tags -overwrite -tag title=x a.wav", 255, "-tags: cannot be used when compressing"},
        {"-json a.vo", 255, "-json: goes with -info or -tags only"},
        {"-tags -preserve a.vo", 255, "-preserve: keeps the times of files that -tag writes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ShellResult r = test::shell(dir, std::string("vo ") + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(c.err));
        EXPECT_TRUE(test::readFile(dir.file("a.vo")) == test::readFile(dir.file("before.vo")));
        EXPECT_TRUE(temporaries(dir).empty());
    }
    // A write that fails midway (the size limit stands in for a full disk).
    const ShellResult r = test::shell(
        dir, "trap '' XFSZ; ulimit -f 8; vo -tag title=" + std::string(5000, 'x') + " a.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error - cannot write "));
    EXPECT_THAT(r.err, HasSubstr("a.vo: File too large"));
    EXPECT_TRUE(test::readFile(dir.file("a.vo")) == test::readFile(dir.file("before.vo")));
    EXPECT_TRUE(temporaries(dir).empty());
}

// vo started on its own, its output thrown away.
pid_t startVo(const TempDir& dir, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.path().c_str()) != 0) _exit(121);
    const int devNull = ::open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    std::vector<std::string> copies = args;
    std::string program = VO_BINARY;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
}

int killAndWait(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(TagEdit, AnEditKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), test::makeWav(test::WavShape(), test::noise(3000000, 9)));
    ASSERT_EQ(test::shell(dir, "vo -quiet a.wav && vo -quiet -tag title=Old a.vo").status, 0);
    const std::string old = test::readFile(dir.file("a.vo"));
    struct Edit {
        const char* what;
        std::string field;
    };
    for (const Edit& edit : {Edit{"rewrite", "title=" + std::string(5000, 'n')},
                             Edit{"in place", "title=New and longer"}}) {
        SCOPED_TRACE(edit.what);
        test::writeFile(dir.file("a.vo"), old);
        ASSERT_EQ(test::shell(dir, "vo -quiet -tag '" + edit.field + "' a.vo").status, 0);
        const std::string now = test::readFile(dir.file("a.vo"));
        ASSERT_TRUE(now != old);
        int olds = 0, news = 0;
        for (int i = 0; i < 24; ++i) {
            test::writeFile(dir.file("a.vo"), old);
            const pid_t vo = startVo(dir, {"-quiet", "-tag", edit.field, "a.vo"});
            std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * i));
            killAndWait(vo);
            const std::string after = test::readFile(dir.file("a.vo"));
            ASSERT_TRUE(after == old || after == now) << "killed after " << i << " steps";
            (after == old ? olds : news)++;
        }
        // Stopped while its temporary file is there (not one that the killed
        // runs left): the file is the old one, also once the run is killed
        // outright. The copy takes only milliseconds, and on a loaded machine
        // an edit may end between two looks: then it is tried again.
        if (std::string(edit.what) == "rewrite") {
            bool stopped = false;
            for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
                test::writeFile(dir.file("a.vo"), old);
                const std::vector<std::string> left = temporaries(dir);
                const auto fresh = [&] {
                    for (const std::string& name : temporaries(dir))
                        if (std::find(left.begin(), left.end(), name) == left.end()) return true;
                    return false;
                };
                const pid_t vo = startVo(dir, {"-quiet", "-tag", edit.field, "a.vo"});
                bool ended = false;
                while (!stopped && !ended) {
                    if (fresh()) {
                        kill(vo, SIGSTOP);
                        stopped = fresh();
                        if (!stopped) kill(vo, SIGCONT);
                    }
                    if (!stopped) {
                        ended = waitpid(vo, nullptr, WNOHANG) == vo;
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                }
                if (!stopped) continue;
                EXPECT_TRUE(test::readFile(dir.file("a.vo")) == old);
                killAndWait(vo);
                EXPECT_TRUE(test::readFile(dir.file("a.vo")) == old);
            }
            EXPECT_TRUE(stopped) << "every edit ended before it was stopped";
        }
        RecordProperty(std::string(edit.what) + " old/new",
                       std::to_string(olds) + "/" + std::to_string(news));
    }
    // What the killed runs left is removed by the next edit of the file (a
    // temporary older than that run, held by no one).
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(test::shell(dir, "vo -quiet -tag 'title=" + std::string(5000, 'm') + "' a.vo").status,
              0);
    EXPECT_TRUE(temporaries(dir).empty());
    expectRestores(dir, "a.vo", "a.wav");
}

}  // namespace
}  // namespace vo
