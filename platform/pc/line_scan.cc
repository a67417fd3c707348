// The DOS line scan: the stop of a line found sixteen (or eight) bytes at a time, and the
// lines of a text read in large blocks, a long line in pieces.
#include "platform/pc/line_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/pc/byte_words.h"

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';

bool stops(char c) { return c == carriageReturn || c == lineFeed || c == static_cast<char>(dosCtrlZ); }

int16_t fillFromFile(LineScan& scan, char* into, size_t count, size_t& got) {
    return blockRead(scan.file, into, count, got);
}

// Moves what is not taken yet to the front of the block and reads after it.
int16_t refillScan(LineScan& scan) {
    size_t left = scan.end - scan.at;
    if (scan.at > 0) {
        std::memmove(scan.block, scan.block + scan.at, left);
        scan.offset += static_cast<int64_t>(scan.at);
        scan.at = 0;
        scan.end = left;
    }
    size_t got = 0;
    int16_t err = scan.fill(scan, scan.block + scan.end, scan.capacity - scan.end, got);
    if (err != 0) return err;
    if (got == 0) scan.physicalEnd = true;
    scan.end += got;
    return 0;
}

// Hands out one piece of the current line and moves past it and its line end.
bool take(LineScan& scan, size_t length, size_t endLength, bool whole, ScannedLine& line) {
    const char* start = scan.block + scan.at;
    line.text = std::string_view(start, length);
    line.lineEnd = std::string_view(start + length, endLength);
    line.whole = whole;
    line.first = !scan.inLine;
    if (line.first) ++scan.lineNumber;
    scan.inLine = !whole;
    scan.at += length + endLength;
    return true;
}

}  // namespace

size_t dosLineStop(const char* bytes, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(carriageReturn);
    const __m128i lf = _mm_set1_epi8(lineFeed);
    const __m128i eof = _mm_set1_epi8(static_cast<char>(dosCtrlZ));
    auto stopMask = [&](size_t at) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)), _mm_cmpeq_epi8(b, eof));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    // Thirty-two at a time while they last (a board's line is passed in two), then sixteen.
    for (; i + 32 <= count; i += 32) {
        unsigned mask = stopMask(i) | stopMask(i + 16) << 16;
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    for (; i + 16 <= count; i += 16) {
        unsigned mask = stopMask(i);
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#else
    // Eight at a time: every byte that stops a line is below 27, and a word without such a
    // byte is passed at once (a borrow may mark a byte above the first low one: looked at).
    for (; i + 8 <= count; i += 8) {
        if (bytesBelow(byteWord(bytes + i), 27) == 0) continue;
        for (size_t j = i; j < i + 8; ++j)
            if (stops(bytes[j])) return j;
    }
#endif
    for (; i < count; ++i)
        if (stops(bytes[i])) return i;
    return count;
}

void lineScanStart(LineScan& scan, char* block, size_t capacity,
                   int16_t (*fill)(LineScan& scan, char* into, size_t count, size_t& got)) {
    BlockFile file = scan.file;
    bool owns = scan.ownsFile;
    scan = LineScan{};
    scan.file = file;
    scan.ownsFile = owns;
    scan.block = block;
    scan.capacity = capacity;
    scan.fill = fill;
}

int16_t lineScanOpen(LineScan& scan, const Text& path, char* block, size_t capacity) {
    scan.ownsFile = false;
    scan.file = BlockFile{};
    int16_t err = blockOpenRead(scan.file, path);
    if (err != 0) return err;
    scan.ownsFile = true;
    lineScanStart(scan, block, capacity, fillFromFile);
    return 0;
}

int16_t lineScanClose(LineScan& scan) {
    if (!scan.ownsFile) return 0;
    scan.ownsFile = false;
    return blockClose(scan.file);
}

bool lineScanNextSlow(LineScan& scan, ScannedLine& line, int16_t& err) {
    err = 0;
    if (scan.ended) return false;
    for (;;) {
        const char* bytes = scan.block + scan.at;
        size_t available = scan.end - scan.at;
        size_t stop = dosLineStop(bytes, available);
        if (stop < available && bytes[stop] == static_cast<char>(dosCtrlZ)) {
            scan.ended = true;
            scan.ctrlZAt = scan.offset + static_cast<int64_t>(scan.at + stop);
            if (stop == 0 && !scan.inLine) return false;
            return take(scan, stop, 0, true, line);  // the last line, without a line end
        }
        if (stop < available && bytes[stop] == lineFeed) return take(scan, stop, 1, true, line);
        if (stop + 1 < available) return take(scan, stop, bytes[stop + 1] == lineFeed ? 2 : 1, true, line);
        if (stop + 1 == available && scan.physicalEnd) return take(scan, stop, 1, true, line);
        if (stop == available && scan.physicalEnd) {
            scan.ended = true;
            if (available == 0 && !scan.inLine) return false;
            return take(scan, available, 0, true, line);
        }
        // The stop, or the LF that may follow a CR, is not in the block yet. A full block
        // (capacity 2 at least) gives what it holds of the line as a piece.
        if (scan.at == 0 && scan.end == scan.capacity) return take(scan, stop, 0, false, line);
        err = refillScan(scan);
        if (err != 0) return false;
    }
}

bool lineScanRest(LineScan& scan, std::string_view& bytes, int16_t& err) {
    err = 0;
    if (scan.at < scan.end) {
        bytes = std::string_view(scan.block + scan.at, scan.end - scan.at);
        scan.offset += static_cast<int64_t>(scan.end);
        scan.at = scan.end = 0;
        return true;
    }
    if (scan.physicalEnd) return false;
    scan.offset += static_cast<int64_t>(scan.end);
    scan.at = scan.end = 0;
    err = refillScan(scan);
    if (err != 0 || scan.end == 0) return false;
    bytes = std::string_view(scan.block, scan.end);
    scan.offset += static_cast<int64_t>(scan.end);
    scan.at = scan.end = 0;
    return true;
}

void lineScanAttach(LineScan& scan, int handle, char* block, size_t capacity) {
    scan.ownsFile = false;
    scan.file.handle = handle;
    lineScanStart(scan, block, capacity, fillFromFile);
}

namespace {

// The line ends in bytes[0 .. count): each LF, and each CR not followed by an LF (a CR at the
// end is counted; the caller makes sure none stands there before an LF still unread).
int64_t countLineEnds(const char* bytes, size_t count) {
    int64_t ends = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(carriageReturn);
    const __m128i lf = _mm_set1_epi8(lineFeed);
    for (; i + 17 <= count; i += 16) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
        auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lf)));
        auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, cr)));
        auto followed = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, lf)));
        ends += __builtin_popcount(lfs) + __builtin_popcount(crs & ~followed);
    }
#endif
    for (; i < count; ++i) {
        if (bytes[i] == lineFeed) ++ends;
        if (bytes[i] == carriageReturn && (i + 1 == count || bytes[i + 1] != lineFeed)) ++ends;
    }
    return ends;
}

}  // namespace

bool lineScanCount(LineScan& scan, int64_t& lines, int16_t& err) {
    err = 0;
    lines = 0;
    bool open = scan.inLine;  // the text since the last line end holds a line's start
    while (!scan.ended) {
        const char* bytes = scan.block + scan.at;
        size_t available = scan.end - scan.at;
        const void* mark = std::memchr(bytes, dosCtrlZ, available);
        size_t upTo = mark ? static_cast<size_t>(static_cast<const char*>(mark) - bytes) : available;
        // A CR last in the block may be followed by an LF in the next one: left for it.
        if (!mark && !scan.physicalEnd && upTo > 0 && bytes[upTo - 1] == carriageReturn) --upTo;
        if (upTo > 0) {
            int64_t ends = countLineEnds(bytes, upTo);
            char last = bytes[upTo - 1];
            lines += ends;
            open = last != lineFeed && last != carriageReturn ? true : false;
        }
        scan.at += upTo;
        if (mark) {
            scan.ended = true;
            scan.ctrlZAt = scan.offset + static_cast<int64_t>(scan.at);
            break;
        }
        if (scan.physicalEnd && scan.at == scan.end) {
            scan.ended = true;
            break;
        }
        err = refillScan(scan);
        if (err != 0) return false;
    }
    if (open) ++lines;
    scan.lineNumber += lines;
    scan.inLine = false;
    return true;
}
