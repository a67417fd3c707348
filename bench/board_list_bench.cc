// List (nonstop) and Make over large board lists, through the real door operations on the
// scripted platform: prints the time each takes and the process's peak memory, which must
// stay flat from 10,000 to 100,000 boards because both commands stream the list. Then the
// sysop's list commands on the real binary (env KEZBOARD, else build/kezboard): remove of one
// board, export to JSON and import of 1,000 new boards, over 100,000 and 1,000,000 boards,
// each with its time and its own peak memory, which must stay flat as well.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bulletins.h"
#include "app/listing.h"
#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/scripted/scripted.h"
#include "tests/support/files.h"

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Writes a list of `boards` 76-character lines, line by line (nothing held in memory).
void writeList(long boards) {
    FILE* list = std::fopen("kezboard.lst", "wb");
    if (!list) std::exit(1);
    for (long i = 0; i < boards; ++i)
        std::fprintf(list, "%-31.31s (555) %03ld-%04ld  %-14s %-10s  %c\r\n", "Benchmark Board", i / 10000 % 1000,
                     i % 10000, "Wildcat!", "28800", i % 2 ? 'Y' : 'N');
    std::fclose(list);
}

void listAfterStartup() {
    doorStartup();
    listBoards();
}
void makeAfterStartup() {
    doorStartup();
    makeBulletins();
}

/// Runs one command after a local logon with the keys typed; returns seconds of wall time.
double timeRun(void (*body)(), const char* keys) {
    scriptReset();
    doorSessionReset();
    scriptSetArgs({"kez.cfg", "LOCAL"});
    scriptQueueKeys("Bench\r");
    scriptQueueKeys(keys);
    auto start = std::chrono::steady_clock::now();
    int code = scriptRun(body);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0 || scriptPendingKeys() != 0) {
        std::fprintf(stderr, "run failed: exit code %d, %d keys left\n", code, scriptPendingKeys());
        std::exit(1);
    }
    return seconds;
}

/// The door binary: env KEZBOARD, else kezboard in the directory above this program's.
std::string doorBinary() {
    if (const char* given = std::getenv("KEZBOARD")) return given;
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "kezboard").string();
}

struct ChildRun {
    double seconds;
    long peakKilobytes;
};

/// Runs the door binary with args in the current directory, output to /dev/null; its wall
/// time and its own peak RSS (wait4).
ChildRun runDoor(const std::string& door, std::initializer_list<const char*> args) {
    std::vector<const char*> argv{door.c_str()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), STDOUT_FILENO);
        execv(door.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed: status %d\n", door.c_str(), *args.begin(), status);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

/// 1,000 boards in the export's CSV form, none of whose phones the list holds.
void writeNewBoards() {
    FILE* csv = std::fopen("new.csv", "wb");
    if (!csv) std::exit(1);
    std::fprintf(csv, "name,phone,software,baud,open24h\r\n");
    for (int i = 0; i < 1000; ++i) std::fprintf(csv, "New Board %d,(666) 555-%04d,Mystic,33600,Y\r\n", i, i);
    std::fclose(csv);
}

void benchListCommands() {
    std::string door = doorBinary();
    writeNewBoards();
    std::printf("\nthe list commands (%s), each its own process:\n", door.c_str());
    std::printf("%-8s %10s %12s %12s %16s\n", "boards", "command", "seconds", "boards/s", "peak RSS (KiB)");
    for (long boards : {100000L, 1000000L}) {
        writeList(boards);
        struct Step {
            const char* name;
            std::initializer_list<const char*> args;
        };
        for (const Step& step :
             {Step{"remove", {"remove", "1"}}, Step{"export", {"export", "--format=json", "-o", "out.json"}},
              Step{"import", {"import", "--format=csv", "new.csv"}}}) {
            ChildRun run = runDoor(door, step.args);
            std::printf("%-8ld %10s %12.3f %12.0f %16ld\n", boards, step.name, run.seconds,
                        static_cast<double>(boards) / run.seconds, run.peakKilobytes);
        }
    }
}

}  // namespace

int main() {
    std::filesystem::path work = makeTempDirectory("bench");
    if (work.empty()) return 1;
    std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(work);
    std::filesystem::create_directories("bbs/display");
    if (!writeFile("kez.cfg", "GAP\r\nbbs\r\n\r\n\r\n0\r\n") || !writeFile("bbs/sysdat1.dat", std::string(256, '\0')))
        return 1;

    // Warm-up on a small list, so the first figure is not the cost of the first run.
    writeList(100);
    timeRun(listAfterStartup, "n\r");
    timeRun(makeAfterStartup, "1\ry\r");

    std::printf("%-8s %10s %12s %12s %16s\n", "boards", "command", "seconds", "boards/s", "peak RSS (KiB)");
    std::printf("%-8s %10s %12s %12s %16ld\n", "-", "before", "-", "-", peakKilobytes());
    for (long boards : {10000L, 100000L}) {
        writeList(boards);
        // List: N at the first page prompt runs the rest without pauses; ENTER at the end.
        double list = timeRun(listAfterStartup, "n\r");
        std::printf("%-8ld %10s %12.3f %12.0f %16ld\n", boards, "List", list, static_cast<double>(boards) / list,
                    peakKilobytes());
        // Make: bulletin 1 with ANSI, so the list is read three times and two files written.
        double make = timeRun(makeAfterStartup, "1\ry\r");
        std::printf("%-8ld %10s %12.3f %12.0f %16ld\n", boards, "Make", make, static_cast<double>(boards) / make,
                    peakKilobytes());
    }
    std::printf("bulletin sizes at 100000 boards: %ju bytes plain, %ju bytes ANSI\n",
                static_cast<uintmax_t>(std::filesystem::file_size("bbs/display/bullet1.bbs")),
                static_cast<uintmax_t>(std::filesystem::file_size("bbs/display/bullet1.ans")));

    benchListCommands();

    std::filesystem::current_path(home);
    std::filesystem::remove_all(work);
    return 0;
}
