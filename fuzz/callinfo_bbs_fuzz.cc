// Fuzzes readCallinfoBbs with arbitrary bytes as CALLINFO.BBS.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzTextDropFile(data, size, "callinfo.bbs", readCallinfoBbs,
                           {{"ERROR reading from file: ", "CALLINFO.BBS!"}});
    return 0;
}
