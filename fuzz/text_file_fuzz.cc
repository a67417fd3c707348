// Fuzz target for the text-file reader: the input becomes a file, which is read to its end
// with every reader in several orders. Each read is compared with a plain model of the DOS
// run-time's rules working on the bytes in memory (line text, number, result and the file
// position after it), and the reader must stay within maxLength, make progress and stop.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pc/dos_file.h"
#include "platform/pc/text.h"

namespace {

char filePath[] = "/tmp/text_file_fuzz_XXXXXX";

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "text_file_fuzz: %s\n", what);
    std::abort();
}

void removeFile() { unlink(filePath); }

void writeInput(const uint8_t* data, size_t size) {
    static bool created = false;
    if (!created) {
        int fd = mkstemp(filePath);
        check(fd >= 0, "cannot create the temporary file");
        close(fd);
        std::atexit(removeFile);
        created = true;
    }
    int fd = open(filePath, O_WRONLY | O_TRUNC);
    check(fd >= 0, "cannot open the temporary file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        check(n > 0, "cannot write the temporary file");
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// The rules on the bytes in memory: the file ends at the first Ctrl-Z or the last byte.
struct Model {
    const uint8_t* data;
    size_t end;
    size_t pos;
};

bool modelEof(const Model& m) { return m.pos >= m.end; }

// A line ends at CR, CR LF or a lone LF.
void modelReadLine(Model& m, Text& line, int maxLength) {
    line.length = 0;
    while (m.pos < m.end && m.data[m.pos] != '\r' && m.data[m.pos] != '\n') {
        if (line.length < maxLength) line.chars[line.length++] = static_cast<char>(m.data[m.pos]);
        ++m.pos;
    }
    if (m.pos < m.end && m.data[m.pos++] == '\r' && m.pos < m.end && m.data[m.pos] == '\n') ++m.pos;
}

int16_t modelReadNumber(Model& m, int32_t& value) {
    while (m.pos < m.end && m.data[m.pos] <= ' ') ++m.pos;
    value = 0;
    if (m.pos == m.end) return dosOk;
    size_t start = m.pos;
    while (m.pos < m.end && m.data[m.pos] > ' ') ++m.pos;
    size_t length = m.pos - start;
    int32_t number = 0;
    if (length > textCapacity ||
        !textToNumber(std::string_view(reinterpret_cast<const char*>(m.data) + start, length), number))
        return dosErrInvalidNumber;
    value = number;
    return dosOk;
}

// Where the reader stands in the file: what it took from the host less what waits in its buffer.
size_t filePosition(const TextFile& f) {
    off_t taken = lseek(f.handle, 0, SEEK_CUR);
    check(taken >= 0, "lseek failed");
    return static_cast<size_t>(taken) - (f.bufferEnd - f.bufferPos);
}

// Every step tests for the end first, so each of these must then move on.
enum Op { opLine, opNumber, opNumberLine, opSkip, opCount };

int clampLength(int n) { return n < 0 ? 0 : n > textCapacity ? textCapacity : n; }

// Reads the whole file with the operations that choose() names, comparing each with the model.
template <typename Choose>
void readThrough(const uint8_t* data, size_t size, size_t logicalEnd, Choose choose) {
    TextFile f;
    Text path = textOf(filePath);
    check(textOpenRead(f, path) == dosOk, "open failed");
    Model m{data, logicalEnd, 0};
    size_t steps = 0;
    for (;;) {
        bool atEnd = false;
        check(textEof(f, atEnd) == dosOk, "eof failed");
        check(atEnd == modelEof(m), "eof differs from the model");
        if (atEnd) break;
        check(++steps <= size + 1, "no progress");
        size_t before = m.pos;
        int maxLength = 0;
        Op op = choose(steps, maxLength);
        switch (op) {
        case opLine: {
            // A maximum outside 0..255 counts as the nearest end of that range.
            int limit = clampLength(maxLength);
            Text line, expected;
            check(textReadLine(f, line, maxLength) == dosOk, "line read failed");
            modelReadLine(m, expected, limit);
            check(line.length <= limit, "line longer than maxLength");
            check(line.length == expected.length && std::memcmp(line.chars, expected.chars, line.length) == 0,
                  "line differs from the model");
            break;
        }
        case opNumber:
        case opNumberLine: {
            int32_t value = 12345, expected = 0;
            int16_t result = op == opNumber ? textReadNumber(f, value) : textReadNumberLine(f, value);
            int16_t expectedResult = modelReadNumber(m, expected);
            if (op == opNumberLine) {
                Text rest;
                modelReadLine(m, rest, 0);
            }
            check(result == expectedResult, "number result differs from the model");
            check(result != dosOk || value == expected, "number differs from the model");
            break;
        }
        case opSkip: {
            Text ignored;
            check(textSkipLine(f) == dosOk, "skip failed");
            modelReadLine(m, ignored, 0);
            break;
        }
        default:
            check(false, "no such operation");
        }
        check(filePosition(f) == m.pos, "position differs from the model");
        check(m.pos > before, "a read made no progress");
    }
    // At the end every reader gives nothing, without error.
    Text line = textOf("x");
    int32_t value = 1;
    check(textReadLine(f, line) == dosOk && line.length == 0, "line after the end");
    check(textReadNumber(f, value) == dosOk && value == 0, "number after the end");
    check(textSkipLine(f) == dosOk, "skip after the end");
    check(textClose(f) == dosOk, "close failed");
}

// Reads one file's bytes with every reader, alone and mixed.
void readFile(const uint8_t* data, size_t size) {
    writeInput(data, size);
    const void* mark = std::memchr(data, 0x1A, size);
    size_t logicalEnd = mark != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - data) : size;

    static const int maxLengths[] = {255, 0, 1, 78, 254, 7, 1000, -3};
    for (int maxLength : maxLengths) {
        readThrough(data, size, logicalEnd, [&](size_t, int& length) {
            length = maxLength;
            return opLine;
        });
    }
    readThrough(data, size, logicalEnd, [](size_t, int&) { return opNumber; });
    readThrough(data, size, logicalEnd, [](size_t, int&) { return opNumberLine; });
    readThrough(data, size, logicalEnd, [](size_t, int&) { return opSkip; });
    // Mixed: the file's own bytes choose the next reader and its maximum.
    readThrough(data, size, logicalEnd, [&](size_t step, int& length) {
        uint8_t pick = size > 0 ? data[(step * 7) % size] : 0;
        length = maxLengths[(pick >> 3) % 8];
        return static_cast<Op>(pick % opCount);
    });
}

// The input behind a run of blanks, so that its byte `straddle` is the last of the reader's
// first 1,024-byte buffer: a CR and its LF, a number or a Ctrl-Z there are split over two
// host reads. (Blanks, not empty lines, so that the padding costs a reader one step.)
void readBehindPadding(const uint8_t* data, size_t size, size_t straddle) {
    static std::vector<uint8_t> padded;
    padded.assign(sizeof(TextFile::buffer) - 1 - straddle, ' ');
    padded.insert(padded.end(), data, data + size);
    readFile(padded.data(), padded.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readFile(data, size);
    for (size_t straddle = 0; straddle < 3; ++straddle) readBehindPadding(data, size, straddle);
    if (size > 0) readBehindPadding(data, size, data[0] % 64);  // deeper into the input
    return 0;
}
