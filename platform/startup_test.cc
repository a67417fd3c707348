/*
 * Runs the host entry in child processes, since platformMain does not return, and judges each run
 * by its exit code and a regular expression over the child's standard error. Small bodies stand in
 * for the DOS program and turn what they see (arguments, video mode, the argument hint) into an
 * exit code or a log line that the parent can check. The command word's test needs no child:
 * platformCommandWord returns its answer, so it is called directly on built argument lists.
 */
#include "platform/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string_view>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"
#include "tests/support/files.h"
#include "tests/support/test_support.h"

namespace {

// The real entry, headless, in a child process.
void headlessGreeting() {
    // The pattern below expects the two bells gone, FEh and 19h turned into the UTF-8 square and
    // down arrow, and CR LF reduced to a bare line feed.
    consoleWrite("\a\a\xFE Hi\x19\r\n");
    // Packs three findings into one code: two arguments left give 20, door.cfg as the first gives
    // 1 and video mode 7 gives 100, so 121 shows that both host options were taken out and --mono
    // took effect.
    int code = paramCount() * 10 + (textView(paramStr(1)) == "door.cfg" ? 1 : 0);
    if (biosVideoMode() == 7) code += 100;
    programExit(code);
}

// The log's stamp: date, time, node (the process id without a drop file) and process id.
#define LOG_STAMP "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node [0-9]+ pid [0-9]+: "

TEST(PlatformMainTest, HeadlessRunPassesConsoleTextToStandardError) {
    const char* argv[] = {"kezboard", "--console=none", "door.cfg", "--mono", "LOCAL", nullptr};
    EXPECT_EXIT(platformMain(5, const_cast<char**>(argv), headlessGreeting), testing::ExitedWithCode(121),
                "^\xE2\x96\xA0 Hi\xE2\x86\x93\n" LOG_STAMP "end, exit code 121\n$");
}

// The directory is missing as well as the file, which gives run-time error 3; requireIo turns the
// failed open into the program's end.
void failingBody() {
    TextFile missing;
    requireIo(textOpenRead(missing, textOf("/kez-no-such-directory/sysdat1.dat")));
}

// The address differs from build to build, so only its form is matched. Unlike the console text
// above, the error line keeps its CR LF.
TEST(PlatformMainTest, HeadlessRuntimeErrorGoesToStandardErrorAndTheLogNamesTheFile) {
    const char* argv[] = {"kezboard", "--console=none", nullptr};
    EXPECT_EXIT(platformMain(2, const_cast<char**>(argv), failingBody), testing::ExitedWithCode(3),
                "^Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n" LOG_STAMP
                "end, exit code 3: run-time error 003 at [0-9A-F]{4}:[0-9A-F]{4}: "
                "/kez-no-such-directory/sysdat1.dat: No such file or directory\n$");
}

// Has no way out of its own, so an exit code can only come from the platform ending the process.
void waitsForKeys() {
    for (;;) consoleKeyPressed();
}

TEST(PlatformMainTest, AnAttachPathThatIsNoSocketEndsTheDoorAtItsFirstWaitWithCode2) {
    std::filesystem::path dir = makeTempDirectory("attach-main");
    // An ordinary file under the socket's name: the path exists, but nothing can listen there.
    writeFile((dir / "node.sock").string(), "a file");
    std::string option = "--console=attach:" + (dir / "node.sock").string();
    const char* argv[] = {"kezboard", option.c_str(), nullptr};
    EXPECT_EXIT(platformMain(2, const_cast<char**>(argv), waitsForKeys), testing::ExitedWithCode(2),
                "node.sock exists and is not a socket");
    // The new argv[1] is set inside the statement and so only in the child.
    EXPECT_EXIT(
        {
            argv[1] = "--console=attach:/nonexistent-dir/node.sock";
            platformMain(2, const_cast<char**>(argv), waitsForKeys);
        },
        testing::ExitedWithCode(2), "no directory /nonexistent-dir");
    // Both children have ended by now, as EXPECT_EXIT waits for them.
    std::filesystem::remove_all(dir);
}

void logsTheArgumentHint() {
    programLog(std::string("hint: ") + std::string(textView(programArgumentHint())));
    programExit(0);
}

// A first word nearly a command word, which names no file: the door's log may ask about it.
TEST(PlatformMainTest, AFirstWordNearlyACommandWordGetsAHint) {
    // The hints are regular expressions, hence the escaped question mark. An empty hint still
    // tests something: the line feed must then follow "hint: " at once. The near misses must not
    // exist as files in the working directory, or no hint is given.
    const struct {
        const char* word;
        const char* hint;
    } cases[] = {{"atach", "did you mean kezboard attach\\?"},
                 {"bords", "did you mean kezboard boards\\?"},
                 {"chekc", "did you mean kezboard check\\?"},
                 {"door.cfg", ""}};
    for (const auto& c : cases) {
        const char* argv[] = {"kezboard", "--console=none", c.word, nullptr};
        EXPECT_EXIT(platformMain(3, const_cast<char**>(argv), logsTheArgumentHint), testing::ExitedWithCode(0),
                    std::string("^" LOG_STAMP "hint: ") + c.hint + "\n")
            << c.word;
    }
}

// 99 is none of the codes expected below, so a body that runs by mistake fails the test.
void neverRuns() { programExit(99); }

TEST(PlatformMainTest, HelpAndUnknownOptionsEndBeforeTheProgram) {
    const char* help[] = {"kezboard", "door.cfg", "--help", nullptr};
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the usage goes to standard output; the check reads standard error
            platformMain(3, const_cast<char**>(help), neverRuns);
        },
        testing::ExitedWithCode(0), "^Usage: kezboard .*--console=auto\\|tty\\|none");
    const char* version[] = {"kezboard", "-V", nullptr};
    EXPECT_EXIT(
        {
            dup2(2, 1);
            platformMain(2, const_cast<char**>(version), neverRuns);
        },
        testing::ExitedWithCode(0), "^kezboard \\(Kez Board List\\) [0-9]+\\.[0-9]+\\.[0-9]+\n$");
    const char* unknown[] = {"kezboard", "--colour", "door.cfg", nullptr};
    EXPECT_EXIT(platformMain(3, const_cast<char**>(unknown), neverRuns), testing::ExitedWithCode(2),
                "unknown option '--colour'");
    // The refusal reaches the log too, when --log names one.
    std::string logPath = testing::TempDir() + "kez-refused-option.log";
    // A log left by an earlier run would add lines and spoil the whole-file match below.
    std::remove(logPath.c_str());
    std::string logOption = "--log=" + logPath;
    // --log stands after the refused -v, so this also checks that the log is found although an
    // earlier option is bad. Case matters: -V is the version, -v is unknown.
    const char* refused[] = {"kezboard", "-v", logOption.c_str(), "door.cfg", nullptr};
    EXPECT_EXIT(platformMain(4, const_cast<char**>(refused), neverRuns), testing::ExitedWithCode(2),
                "^kezboard: unknown option '-v' \\(see --help\\)\n$");
    // regex_match must cover the whole text, so the log may hold this one line and no more.
    std::string log = readFile(logPath);
    EXPECT_TRUE(std::regex_match(log, std::regex(LOG_STAMP "end, exit code 2: unknown option '-v' \\(see --help\\)\n")))
        << log;
    std::remove(logPath.c_str());
    const char* badLog[] = {"kezboard", "--log=/kez-no-such-directory/kez.log", "door.cfg", nullptr};
    EXPECT_EXIT(platformMain(3, const_cast<char**>(badLog), neverRuns), testing::ExitedWithCode(1),
                "^kezboard: cannot open the log /kez-no-such-directory/kez.log: No such file or directory\n$");
}

}  // namespace

TEST(StartupTest, TheCommandWordIsTheFirstWordThatIsNotAnOption) {
    struct Case {
        std::vector<const char*> argv;
        std::string_view word;
    };
    const Case cases[] = {
        {{"attach"}, "attach"},
        {{"attach", "/run/kezboard/node1.sock"}, "attach"},
        {{"--console-dir=/run/kezboard", "attach"}, "attach"},
        {{"--log=door.log", "check", "bbs.cfg"}, "check"},
        {{"KEZBOARD.CFG", "attach"}, "KEZBOARD.CFG"},  // the door's configuration, then an argument
        {{"--", "attach"}, ""},                        // a configuration file named attach
        {{"--mono"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = c.argv;
        // The cases leave out the program's name, so the empty one becomes an argc of 1. No null
        // pointer closes this array, so the count alone bounds it.
        argv.insert(argv.begin(), "kezboard");
        EXPECT_EQ(platformCommandWord(static_cast<int>(argv.size()), const_cast<char**>(argv.data())), c.word)
            << (c.argv.empty() ? "(none)" : c.argv[0]);
    }
}
