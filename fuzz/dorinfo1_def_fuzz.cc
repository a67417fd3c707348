// Fuzzes readDorinfo1Def with arbitrary bytes as DORINFO1.DEF.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzTextDropFile(data, size, "DORINFO1.DEF", readDorinfo1Def,
                           {{"ERROR reading from file: ", "DORINFO1.DEF"}});
    return 0;
}
