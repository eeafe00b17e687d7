// The ossaline-cli program itself over a declared drive set (OSSALINE_FAKE_DRIVES): what a script sees
// of it, on pipes and on a pseudo-terminal.

#include "support/mounted_image.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ossaline {
namespace {

using testing::Quote;
using testing::readFile;
using testing::writeFile;

// Exit status and captured streams of one run; exit stays -1 when the program did not end by
// exiting, as when a signal killed it.
struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

// Memory where the machine has it: thousands of small files then cost no disk writes to flush and remove.
std::filesystem::path FastTemporaryBase() {
    // Falls back to the system temporary directory when /dev/shm is missing or not writable; the
    // error_code keeps is_directory from throwing.
    std::error_code error;
    return std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
               ? std::filesystem::path("/dev/shm")
               : std::filesystem::temp_directory_path();
}

// Path to a fingerprint of the content ("/" for a folder) of everything under the folder.
std::map<std::string, std::string> everything(const std::filesystem::path& folder) {
    // A sorted map, so two snapshots compare equal only when the same paths exist with the same
    // content hashes.
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders map to "/", so a created or removed empty folder still changes the snapshot.
        tree[entry.path().string()] =
            entry.is_directory() ? "/" : std::to_string(std::hash<std::string>{}(readFile(entry.path())));
    }
    return tree;
}

// Tests build a drive description with declare, then run the built program through the shell. The
// description reaches drives.txt only through environment(), so every declare must come before the
// run or the environment() call that needs it.
class CliProgram : public ::testing::Test {
protected:
    // A drive of the declared set: its medium is a folder of the test's own.
    std::filesystem::path declare(const std::string& root, int type, const std::string& label,
                                  std::uint64_t capacity = std::uint64_t{1} << 30) {
        // The counter gives each medium its own folder: the first declared drive gets medium-1,
        // the second medium-2, which tests use to find a target's files.
        const auto medium = temp.path() / ("medium-" + std::to_string(++media_));
        std::filesystem::create_directories(medium);
        // One tab-separated line per drive with root, type, label, medium and capacity; root and
        // label go in as raw bytes, so tests can give them control characters or Latin-1 bytes.
        description_ += "root=" + root + "\ttype=" + std::to_string(type) + "\tlabel=" + label +
                        "\tmedium=" + medium.string() + "\tcapacity=" + std::to_string(capacity) + "\n";
        return medium;
    }

    // The environment of the program: the declared drives, the history log in the test's folder.
    std::string environment() {
        // Rewrites drives.txt with every drive declared so far, which is what makes those drives
        // visible to a run started by hand.
        writeFile(temp.path() / "drives.txt", description_);
        // TMPDIR and TEMP point into the test's folder, where the program writes its history log
        // Ossaline.txt, as the later tests read it.
        return "TMPDIR=" + Quote(temp.path().string()) + " TEMP=" + Quote(temp.path().string()) +
               " OSSALINE_FAKE_DRIVES=" + Quote((temp.path() / "drives.txt").string());
    }

    Result run(const std::string& arguments) {
        const auto out = temp.path() / "out";
        const auto err = temp.path() / "err";
        // Output goes to files, not pipes, and standard input is /dev/null, so no stream of the
        // program is a terminal.
        const int status = std::system((environment() + " " + Quote(OSSALINE_CLI) + " " + arguments + " >" +
                                        Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null")
                                           .c_str());
        // std::system returns a wait status; a run ended by a signal reports -1 instead of a code.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }

    // Based on FastTemporaryBase, so the tests writing tens of thousands of files stay quick.
    testing::TemporaryFolder temp{FastTemporaryBase()};

private:
    std::string description_;
    int media_ = 0;
};

TEST_F(CliProgram, HelpAndVersionNeedNoDrivesAndUsageErrorsSay64) {
    // A description that cannot be parsed: help and version must still succeed, which shows they
    // never read the drives.
    writeFile(temp.path() / "drives.txt", "not a description\n");
    const std::string broken = "OSSALINE_FAKE_DRIVES=" + Quote((temp.path() / "drives.txt").string()) + " ";
    for (const char* arguments : {"--help", "-h", "help", "help join", "join --help", "--version"}) {
        SCOPED_TRACE(arguments);
        // Each form must succeed and must print something.
        EXPECT_TRUE(testing::Run(broken + Quote(OSSALINE_CLI) + " " + arguments));
        EXPECT_FALSE(testing::Output(broken + Quote(OSSALINE_CLI) + " " + arguments).empty());
    }
    const Result usage = run("--bogus");
    // 64 is the usage exit code; the message goes to standard error only, first the unknown
    // command and then the usage text.
    EXPECT_EQ(usage.exit, 64);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind("ossaline-cli: unknown command \"--bogus\"\nusage: ossaline-cli list", 0), 0u);
}

TEST_F(CliProgram, ListJsonWithALabelInLatin1IsStrictJson) {
    // The JSON check needs python3 as its strict parser, so the test is skipped without it.
    if (!testing::HasProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // A Latin-1 byte in both root and label is not valid UTF-8, so the JSON must replace it and
    // also give the raw bytes in hex.
    declare("/media/demo/CAF\xE9/", 2, "CAF\xE9");
    // A double quote and a backslash in the label test the JSON escaping.
    declare("/media/demo/DISK/", 3, "Disk \"one\"\\2");
    const Result list = run("list --json --space");
    ASSERT_EQ(list.exit, 0) << list.err;
    writeFile(temp.path() / "list.json", list.out);
    // A strict parser: the bytes must decode as UTF-8 and the text parse as JSON.
    EXPECT_TRUE(testing::Run("python3 -c 'import json,sys; json.loads(sys.stdin.buffer.read().decode(\"utf-8\"))' <" +
                             Quote((temp.path() / "list.json").string())))
        << list.out;
    // 434146e9 is the label's four raw bytes in hex, exactly as declared.
    EXPECT_NE(list.out.find("\"labelBytes\": \"434146e9\""), std::string::npos) << list.out;
}

TEST_F(CliProgram, ControlCharactersInNamesNeverReachTheTerminal) {
    // A stick's label and mount point, and the names of its files, are the stick's to choose.
    const std::string evil = "/media/demo/EVIL\033]0;owned\007\033[2J/";
    const auto stick = declare(evil, 2, "L\033[31mABEL");
    declare("/media/demo/DISK/", 3, "DISK");
    writeFile(stick / "Docs" / "a.txt", "a");
    // A named pipe is not a regular file, so the copy names it in a message, carrying its escape
    // sequence along.
    ASSERT_EQ(::mkfifo((stick / "Docs" / "pipe\033[8m").c_str(), 0600), 0); // not copied: named in a message
    const std::string copy = "--source " + Quote(evil) + " --target /media/demo/DISK/";
    // Each command prints names another way: the list, the summary, the dry-run plan, progress
    // lines, and the error for a source that was never declared.
    const std::vector<std::string> commands = {
        "list", "summary " + copy, "join --dry-run " + copy, "join --progress " + copy,
        "join --source " + Quote("/media/demo/GONE\033[2J/") + " --target /media/demo/DISK/"};
    for (const std::string& arguments : commands) {
        SCOPED_TRACE(arguments);
        const Result result = run(arguments);
        for (const std::string& text : {result.out, result.err}) {
            // Any byte below 0x20 other than newline and tab, or 0x7F, counts as reaching the
            // terminal raw; bytes from 0x80 up are not checked here.
            EXPECT_EQ(std::find_if(text.begin(), text.end(),
                                   [](unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }),
                      text.end())
                << text;
        }
    }
    // The label appears between tabs in the shell's quoted form, as QuoteControlCharacters writes
    // it.
    EXPECT_NE(run("list").out.find("\t'L'$'\\033''[31mABEL'\t"), std::string::npos);
}

TEST_F(CliProgram, ProgressOnATerminalRedrawsOneLineInAFewKilobytes) {
    // script runs the command on a pseudo-terminal, so the program draws its redrawn progress
    // line.
    if (!testing::HasProgram("script")) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    const auto stick = declare("/media/demo/STICK/", 2, "STICK");
    declare("/media/demo/DISK/", 3, "DISK");
    // Ten thousand files make the copy last long enough for several redraws.
    for (int i = 0; i < 10000; ++i) {
        writeFile(stick / "Docs" / ("file" + std::to_string(i) + ".txt"), std::to_string(i));
    }
    const auto screen = temp.path() / "screen";
    const std::string command =
        environment() + " " + Quote(OSSALINE_CLI) + " join --source /media/demo/STICK/ --target /media/demo/DISK/";
    ASSERT_EQ(
        std::system(("script -qec " + Quote(command) + " /dev/null </dev/null >" + Quote(screen.string())).c_str()), 0);

    std::string text = readFile(screen);
    // The terminal ends its lines with CR LF; what is left of CR is the redrawing.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    // Under 4096 bytes for 10000 files means the line is redrawn only now and then, not once per
    // file.
    EXPECT_LT(text.size(), 4096u) << text;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> result;
        // Splits on LF; any text after the last LF is not kept as a line.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(text.substr(start, end - start));
        }
        return result;
    }();
    // Four lines: the plan, the one redrawn progress line, the history line from standard output,
    // and Done.
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "ossaline-cli: copy 1 of 1: /media/demo/STICK/ -> /media/demo/DISK/");
    // At least two CRs show the progress line was redrawn in place at least twice.
    EXPECT_GE(std::count(lines[1].begin(), lines[1].end(), '\r'), 2) << lines[1];
    EXPECT_NE(lines[1].find("\rcopy 1/1: 10000/10000 files, "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("/media/demo/STICK/ was copied to /media/demo/DISK/ at ", 0), 0u);
    EXPECT_EQ(lines[3], "ossaline-cli: Done.");
    // medium-2 belongs to the second declared drive, DISK, so the last file reached the target.
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "medium-2" / "Docs" / "file9999.txt"));
}

TEST_F(CliProgram, NoProgressOffATerminalUnlessAskedForQuietWhenAskedNot) {
    const auto stick = declare("/media/demo/STICK/", 2, "STICK");
    declare("/media/demo/DISK/", 3, "DISK");
    writeFile(stick / "Docs" / "a.txt", "a");
    const std::string join = "join --source /media/demo/STICK/ --target /media/demo/DISK/";

    // Files are not a terminal: without --progress, standard error holds only Done and the history
    // line goes to standard output.
    const Result plain = run(join);
    EXPECT_EQ(plain.exit, 0);
    EXPECT_EQ(plain.err, "ossaline-cli: Done.\n");
    EXPECT_EQ(plain.out.rfind("/media/demo/STICK/ was copied to /media/demo/DISK/ at ", 0), 0u);

    // With --progress off a terminal, each update is a line of its own with the program prefix and
    // no CR.
    const Result logged = run(join + " --progress");
    EXPECT_EQ(logged.exit, 0);
    EXPECT_EQ(logged.err.find('\r'), std::string::npos);
    EXPECT_EQ(logged.err.find("ossaline-cli: copy 1 of 1: /media/demo/STICK/ -> /media/demo/DISK/\n"
                              "ossaline-cli: copy 1/1: counting: "),
              0u)
        << logged.err;
    EXPECT_NE(logged.err.find("ossaline-cli: copy 1/1: counting: 1 file, 1 B\n"
                              "ossaline-cli: copy 1/1: 1/1 files, 1 B/1 B\n"),
              std::string::npos)
        << logged.err;

    // Standard output goes to /dev/null, so the screen holds standard error alone: --quiet leaves
    // only Done, ended by the terminal's CR LF.
    if (testing::HasProgram("script")) {
        const auto screen = temp.path() / "screen";
        const std::string quiet = environment() + " " + Quote(OSSALINE_CLI) + " " + join + " --quiet >/dev/null";
        ASSERT_EQ(
            std::system(("script -qec " + Quote(quiet) + " /dev/null </dev/null >" + Quote(screen.string())).c_str()),
            0);
        EXPECT_EQ(readFile(screen), "ossaline-cli: Done.\r\n");
    }
}

TEST_F(CliProgram, ExitCodesOfCompleteNoRoomAndMissingDriveRuns) {
    const auto stick = declare("/media/demo/STICK/", 2, "STICK");
    declare("/media/demo/DISK/", 3, "DISK");
    // The 1024-byte target cannot hold the 8192-byte file, which gives the no-room case.
    declare("/media/demo/SMALL/", 3, "SMALL", 1024);
    writeFile(stick / "Docs" / "a.txt", std::string(8192, 'a'));
    struct Case {
        std::string arguments;
        int exit;
        std::string err; // the last line of standard error
    };
    // Exit 0 when every copy completed, 1 when some did not, 2 when nothing could be copied.
    const std::vector<Case> cases = {
        {"--source /media/demo/STICK/ --target /media/demo/DISK/", 0, "ossaline-cli: Done.\n"},
        {"--source /media/demo/STICK/ --target /media/demo/DISK/ --target /media/demo/SMALL/", 1,
         "ossaline-cli:   The details were shown before.\n"},
        {"--source /media/demo/STICK/ --source /media/demo/GONE/ --target /media/demo/DISK/", 1,
         "ossaline-cli:   Drive /media/demo/GONE/ was not ready.\n"},
        {"--source /media/demo/GONE/ --target /media/demo/DISK/", 2,
         "ossaline-cli: nothing copied: the source is not a ready drive\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The dry run first: the same exit code, and not a byte written anywhere.
        environment();
        const auto before = everything(temp.path());
        const Result dry = run("join --dry-run " + c.arguments);
        EXPECT_EQ(dry.exit, c.exit) << dry.out << dry.err;
        auto after = everything(temp.path());
        // out and err are rewritten by every run, so they are left out of both snapshots before
        // comparing.
        after.erase((temp.path() / "out").string());
        after.erase((temp.path() / "err").string());
        auto expected = before;
        expected.erase((temp.path() / "out").string());
        expected.erase((temp.path() / "err").string());
        EXPECT_EQ(after, expected);

        // The real run must give the same exit code as its dry run, and standard error must end
        // with the expected line.
        const Result result = run("join " + c.arguments);
        EXPECT_EQ(result.exit, c.exit);
        EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
    }
}

// Started in the background with its output in files, so that a signal can reach it mid-copy. Without an
// out file, standard output is a pipe whose reader has already gone.
class Background {
public:
    // fork; in the child, add the settings to the environment, redirect the streams and execv the
    // program, while the parent keeps only the pid.
    Background(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               const std::filesystem::path& out, const std::filesystem::path& err) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // putenv stores the pointer itself; the strings live on in the child's copy of the
            // vector until execv replaces the process.
            for (const std::string& setting : environment) {
                ::putenv(const_cast<char*>(setting.c_str()));
            }
            int ends[2];
            // With no out file, standard output becomes the write end of a pipe made in the child
            // whose read end is closed at once, so no process can read it.
            if (out.empty() && ::pipe(ends) == 0) {
                ::dup2(ends[1], STDOUT_FILENO);
                ::close(ends[0]);
                ::close(ends[1]);
            } else {
                std::freopen(out.c_str(), "w", stdout);
            }
            std::freopen(err.c_str(), "w", stderr);
            // argv[0] is the program path, then the arguments, then the null pointer execv needs
            // to end the list.
            std::vector<char*> argv{const_cast<char*>(OSSALINE_CLI)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(OSSALINE_CLI, argv.data());
            ::_exit(127);
        }
    }
    // A child still running when the object goes away is killed and reaped, so none outlives the
    // test.
    ~Background() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    void signal(int number) { ::kill(pid_, number); }
    // Blocks until the child ends; a child ended by a signal reports -1, so 130 can only come from
    // the program's own exit.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    // Lets the destructor skip a child already reaped.
    bool waited_ = false;
};

TEST_F(CliProgram, CtrlCSigtermOrAClosedTerminalMidCopyStopsCleanlyWith130) {
    const auto stick = declare("/media/demo/STICK/", 2, "STICK");
    const auto disk = declare("/media/demo/DISK/", 3, "DISK");
    // 30000 files keep the copy running long enough to be signalled part-way.
    for (int i = 0; i < 30000; ++i) {
        writeFile(stick / "Docs" / ("file" + std::to_string(i) + ".txt"), std::to_string(i));
    }
    environment();
    // The same settings environment() gives, but as separate strings for putenv and without shell
    // quoting.
    const std::vector<std::string> settings = {"TMPDIR=" + temp.path().string(), "TEMP=" + temp.path().string(),
                                               "OSSALINE_FAKE_DRIVES=" + (temp.path() / "drives.txt").string()};
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        // Each signal starts from an empty target folder, so the checks below see only this run's
        // files.
        std::filesystem::remove_all(disk / "Docs");
        Background cli({"join", "--source", "/media/demo/STICK/", "--target", "/media/demo/DISK/"}, settings,
                       temp.path() / "out", temp.path() / "err");
        // Signal once the copy is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The copy has begun once the first file or any entry is in the target folder; the
        // error_code keeps the checks from throwing while the folder is being made.
        const auto copying = [&] {
            std::error_code error;
            return std::filesystem::exists(disk / "Docs" / "file0.txt", error) ||
                   (std::filesystem::exists(disk / "Docs", error) && !std::filesystem::is_empty(disk / "Docs", error));
        };
        // Polls every 5 ms, and after 20 s signals anyway.
        while (!copying() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cli.signal(number);
        // 130 for each of the three signals, with nothing on standard output and a single
        // Cancelled line.
        EXPECT_EQ(cli.wait(), 130);
        EXPECT_EQ(readFile(temp.path() / "out"), "");
        EXPECT_EQ(readFile(temp.path() / "err"), "ossaline-cli: Cancelled: 0 of 1 copy completed.\n");
        // No history line is written for a copy that was cancelled.
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "Ossaline.txt"));
        std::size_t copied = 0;
        for (const auto& entry : std::filesystem::directory_iterator(disk / "Docs")) {
            // Whole files only: no partial one is left behind.
            const std::string name = entry.path().filename().string();
            // fileN.txt holds N: the name without its 4-letter prefix and 4-character suffix, so
            // file123.txt must hold 123, and a half-written file fails.
            EXPECT_EQ(readFile(entry.path()), name.substr(4, name.size() - 8)) << name;
            ++copied;
        }
        // Fewer than all the files shows the signal stopped the copy early.
        EXPECT_LT(copied, 30000u);
    }
}

TEST_F(CliProgram, AClosedStandardOutputNeverCutsTheRunShort) {
    const auto stick = declare("/media/demo/STICK/", 2, "STICK");
    const auto disk = declare("/media/demo/DISK/", 3, "DISK");
    const auto other = declare("/media/demo/OTHER/", 3, "OTHER");
    writeFile(stick / "Docs" / "a.txt", "a");
    // Writes drives.txt; Background passes the settings on its own.
    environment();
    // As `ossaline-cli join ... | head -1` once head has its line: the first history line already finds
    // no reader.
    Background cli(
        {"join", "--source", "/media/demo/STICK/", "--target", "/media/demo/DISK/", "--target", "/media/demo/OTHER/"},
        {"TMPDIR=" + temp.path().string(), "TEMP=" + temp.path().string(),
         "OSSALINE_FAKE_DRIVES=" + (temp.path() / "drives.txt").string()},
        {}, temp.path() / "err");
    // Exit 0 and the file on both targets, though every write to standard output fails.
    EXPECT_EQ(cli.wait(), 0) << readFile(temp.path() / "err");
    EXPECT_EQ(readFile(disk / "Docs" / "a.txt"), "a");
    EXPECT_EQ(readFile(other / "Docs" / "a.txt"), "a");
    const std::string log = readFile(temp.path() / "Ossaline.txt");
    // Two history lines, one per target, reach the log in TMPDIR despite the closed output.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

} // namespace
} // namespace ossaline
