/*
 * Tests that OutputFile writes a target whole, honouring the umask and leaving no temporary file
 * beside it. They also check that it refuses to replace an existing file unless forced or the file
 * is its own earlier save, and that it refuses anything that is not a regular file. It refuses the
 * command's input file under any other name, while a CommandInputs::Record is open, whether the
 * read came before or after the OutputFile was made. A forked child killed by SIGINT mid-write
 * must leave either the whole file or nothing. One InputFile test counts open descriptors to show
 * that refused reads close what they opened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Files/CommandInputs.h"
#include "Tools/Files/OutputFile.h"
#include "Tools/Files/RecordingFile.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using ::testing::ElementsAre;

// What a write throws, or "(no error)".
std::string failureOf(const std::function<void()>& work) { return thrownMessage<std::runtime_error>(work); }

TEST(OutputFile, WritesANewFileWhole) {
    const TemporaryDirectory folder;
    // Fixes the umask so the 0644 expected below does not depend on the environment the tests run
    // in; the old mask is put back once the write is done.
    const mode_t mask = ::umask(022);
    OutputFile output(folder.path("new.json"), false);
    output.checkFolderIsWritable();
    output.write("contents");
    ::umask(mask);
    EXPECT_EQ(readText(folder.path("new.json")), "contents");
    struct stat status {};
    ASSERT_EQ(::stat(folder.path("new.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_THAT(namesIn(folder.path()), ElementsAre("new.json"));  // no temporary file left
}

TEST(OutputFile, ReplacesOnlyARegularFileAndOnlyWhenAllowedOrItsOwn) {
    const TemporaryDirectory folder;
    const std::string elsewhere = folder.write("elsewhere/precious", "precious");
    const auto plantOld = [&](const std::string& path) {
        folder.write(std::filesystem::path(path).filename().string(), "old");
    };
    const struct {
        std::string name;
        std::function<void(const std::string&)> plant;
        bool force;
        // The expected message is built from this suffix in the loop below, so each row holds only
        // the part after the path.
        std::string failure;  // empty: the write replaces the target
    } cases[] = {
        {"existing", plantOld, false, " already exists; use --force to replace it"},
        {"forced", plantOld, true, ""},
        {"link", [&](const std::string& path) { std::filesystem::create_symlink(elsewhere, path); }, true,
         ": it exists and is not a regular file"},
        {"dangling", [&](const std::string& path) { std::filesystem::create_symlink(folder.path("nowhere"), path); },
         true, ": it exists and is not a regular file"},
        {"folder", [&](const std::string& path) { std::filesystem::create_directory(path); }, true,
         ": it exists and is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path(c.name);
        c.plant(path);
        // For "existing" this gives "<folder>/existing already exists; use --force to replace it";
        // for "link" it gives "cannot write <folder>/link: it exists and is not a regular file";
        // for "forced" it gives "(no error)".
        const std::string expectedFailure = c.failure.empty()                 ? "(no error)"
                                            : c.failure.starts_with(" already") ? path + c.failure
                                                                                : "cannot write " + path + c.failure;
        EXPECT_EQ(failureOf([&] { OutputFile(path, c.force).write("new"); }), expectedFailure);
        if (c.failure.empty()) {
            EXPECT_EQ(readText(path), "new");
        }
    }
    // The forced "link" row must have refused rather than followed the symlink, so the file it
    // points at keeps its contents.
    EXPECT_EQ(readText(elsewhere), "precious");
    // The refusal comes from the constructor alone, even with force set, before any write is
    // tried.
    EXPECT_EQ(failureOf([] { OutputFile("/dev/null", true); }), "cannot write /dev/null: it exists and is not a regular file");
    // A missing parent folder fails with the system's error text, both on write and on the earlier
    // folder check.
    EXPECT_EQ(failureOf([&] { OutputFile(folder.path("missing/out.json"), false).write("x"); }),
              "cannot write " + folder.path("missing/out.json") + ": No such file or directory");
    EXPECT_EQ(failureOf([&] { OutputFile(folder.path("missing/out.json"), false).checkFolderIsWritable(); }),
              "cannot write " + folder.path("missing/out.json") + ": No such file or directory");
}

TEST(OutputFile, ASessionReplacesItsOwnSaveButNotAFileSomeoneElsePutThere) {
    const TemporaryDirectory folder;
    OutputFile output(folder.path("session.json"), false);
    output.write("first");
    output.write("second");
    EXPECT_EQ(readText(folder.path("session.json")), "second");

    folder.write("other", "someone else's");
    // Another file now sits under the saved name, so it is no longer the file this OutputFile
    // wrote, and the next write must treat it as existing.
    std::filesystem::rename(folder.path("other"), folder.path("session.json"));
    EXPECT_EQ(failureOf([&] { output.write("third"); }),
              folder.path("session.json") + " already exists; use --force to replace it");
    EXPECT_EQ(readText(folder.path("session.json")), "someone else's");

    // A file created between the check and the write is not replaced either.
    OutputFile late(folder.path("late.json"), false);
    // The file appears after the OutputFile was made but before its write, so a check made at
    // construction time alone would not catch it.
    folder.write("late.json", "raced");
    EXPECT_EQ(failureOf([&] { late.write("mine"); }), folder.path("late.json") + " already exists; use --force to replace it");
    EXPECT_EQ(readText(folder.path("late.json")), "raced");
    // Only the two targets remain: neither refused write left a temporary file behind.
    EXPECT_THAT(namesIn(folder.path()), ElementsAre("late.json", "session.json"));
}

TEST(OutputFile, RefusesTheInputHoweverItIsNamed) {
    const TemporaryDirectory folder;
    const std::string input = folder.write("rec.json", "{}");
    std::filesystem::create_hard_link(input, folder.path("hard.json"));
    std::filesystem::create_directory_symlink(folder.path(), folder.path("alias"));
    // The same file reached by its own path, a "./" form, a hard link and a path through a
    // directory symlink; each must be refused with or without force.
    for (const std::string& output : {input, folder.path("./rec.json"), folder.path("hard.json"),
                                      folder.path("alias/rec.json")}) {
        for (const bool force : {false, true}) {
            EXPECT_EQ(failureOf([&] { OutputFile(output, force, {input}); }),
                      "cannot write " + output + ": it is the input file " + input);
        }
    }
    // A path that is a different file passes construction even though the input is named.
    EXPECT_EQ(failureOf([&] { OutputFile(folder.path("rec.html"), false, {input}); }), "(no error)");

    // What a command has read is refused under any name, when the write comes if not before.
    {
        // While this record is alive, files read through readFile are noted as the command's
        // inputs; "early" is made before the read and is still refused when it writes.
        const CommandInputs::Record record;
        OutputFile early(folder.path("hard.json"), true);
        (void)readFile(input);
        EXPECT_EQ(failureOf([&] { early.write("x"); }),
                  "cannot write " + folder.path("hard.json") + ": it is the input file " + input);
        EXPECT_EQ(failureOf([&] { OutputFile(folder.path("alias/rec.json"), true); }),
                  "cannot write " + folder.path("alias/rec.json") + ": it is the input file " + input);
    }
    EXPECT_EQ(readText(input), "{}");
    (void)readFile(input);  // outside a command, nothing is noted
    // The record has ended, so the earlier read no longer blocks the hard link.
    EXPECT_EQ(failureOf([&] { OutputFile(folder.path("hard.json"), true); }), "(no error)");
}

// A refused input is closed again: a notebook reading many files in one process would otherwise
// run out of descriptors.
TEST(InputFile, ARefusedFileLeavesNoDescriptorOpen) {
    const TemporaryDirectory folder;
    const std::string large = folder.write("large.json", std::string(64, ' '));
    // Counts entries of /proc/self/fd; the iterator's own descriptor is counted the same way both
    // times, so the comparison holds.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    const auto before = openDescriptors();
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(failureOf([&] { (void)loadRecordingFile(folder.path()); }), "(no error)");
        // A 64-byte file read with 16 as the second argument must fail, like the folder above;
        // eight rounds of each would show any leak as a growing count.
        EXPECT_NE(failureOf([&] { (void)loadRecordingFile(large, 16); }), "(no error)");
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Interrupted at any moment, a write leaves either nothing or the whole file, and never its
// temporary file: the signal takes effect once the write is done or undone.
TEST(OutputFile, AnInterruptedWriteLeavesNoTemporaryFile) {
    const TemporaryDirectory folder;
    // 64 MiB, so the write lasts long enough for the signal to land partway through.
    const std::string contents(64 << 20, 'x');
    // Three delays aim the signal at different stages of the write: right away, a little in, and
    // further in.
    for (const int delayUs : {0, 2'000, 20'000}) {
        const std::string target = folder.path("out-" + std::to_string(delayUs));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child uses _exit so the test framework's exit handlers do not run a second time
            // in the forked process.
            OutputFile(target, false).write(contents);
            ::_exit(0);
        }
        ::usleep(delayUs);
        ::kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Either SIGINT ended the child or it finished the write and exited with 0.
        EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0);
        // A target that exists must be the full contents, never a partial file.
        if (std::filesystem::exists(target)) {
            EXPECT_EQ(std::filesystem::file_size(target), contents.size());
        }
    }
    // Any name without the "out-" prefix would be a temporary file left by an interrupted write.
    for (const std::string& name : namesIn(folder.path())) EXPECT_TRUE(name.starts_with("out-")) << name;
}

}  // namespace
}  // namespace ZeltoTouch::Tools
