// JSON by RFC 8259, strictly: UTF-8 text, numbers of its grammar (no leading zeros, digits
// after a point and in an exponent), the three words, strings without control characters,
// and nothing after the array. A file that is not JSON stops at the first byte that is not.
#include "app/tools/import_bytes.h"
#include "platform/pc/code_page.h"

namespace {

// Looks at the next byte without using it up, where take moves past it. Both give a negative
// number at the end of the text, which no comparison with a character matches.
int peek() { return importPeekByte(); }
int take() { return importTakeByte(); }

// Returns false so that a reader can record the stop and give up in one statement. A false result
// means the stop is already recorded; callers pass it on and add no reason of their own.
bool fail(std::string_view why) {
    importStopHere(why);
    return false;
}

// A null field means the value is checked but not kept, which is how unknown keys and nested
// values are read.
void keepByte(Text* field, int c) {
    if (field) textAppendChar(*field, static_cast<char>(c));
}

void skipSpace() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = peek()) take();
}

// What follows the word is left to the caller: in "truex" the x is refused where a comma or a
// closing bracket is due.
bool expectWord(std::string_view word) {
    for (char w : word)
        if (take() != w) return fail("a word that is not true, false or null");
    return true;
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds capitals to small letters: 'F' is 0x46, becomes 0x66 and gives 15.
    // The negative end of the text stays negative and falls through to -1.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

bool readHex4(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hexDigit(take());
        if (d < 0) return fail("a \\u escape without four hexadecimal digits");
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// The rest of a UTF-8 sequence whose first byte is lead; only well-formed UTF-8 is JSON.
bool readUtf8(int lead, Text* text) {
    char bytes[4] = {static_cast<char>(lead)};
    // Counts the bytes still to come after lead. 0x80 to 0xC1 give 0 and are refused: they are
    // continuation bytes or could only begin an overlong form.
    size_t needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (needed == 0 || lead > 0xF4) return fail("invalid UTF-8");
    for (size_t i = 1; i <= needed; ++i) {
        int c = peek();
        // The byte is checked before it is taken, so a closing quote that cuts a sequence short is
        // where the stop points.
        if (c < 0 || (c & 0xC0) != 0x80) return fail("invalid UTF-8");
        bytes[i] = static_cast<char>(take());
    }
    size_t used = 0;
    utf8Decode(bytes, needed + 1, used);
    // The lead and continuation tests still let through overlong forms such as E0 80 80 and
    // surrogates such as ED A0 80; the decoder has to accept the whole sequence. Nothing is kept
    // until it has.
    if (used != needed + 1) return fail("invalid UTF-8");
    for (size_t i = 0; i <= needed; ++i) keepByte(text, static_cast<uint8_t>(bytes[i]));
    return true;
}

// A string after its opening quote, as UTF-8 into text (kept when text is given).
bool readString(Text* text) {
    int64_t length = 0;
    for (;;) {
        int c = take();
        if (c < 0) return fail("a string without its closing quote");
        if (c == '"') return true;
        if (++length > importRecordLimit) return fail("a string longer than 65,536 bytes");
        if (c < 32) return fail("a control character inside a string");
        if (c >= 0x80) {
            if (!readUtf8(c, text)) return false;
            continue;
        }
        if (c != '\\') {
            keepByte(text, c);
            continue;
        }
        c = take();
        uint32_t code = 0;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            code = static_cast<uint32_t>(c);
            break;
        case 'b':
            code = 8;
            break;
        case 'f':
            code = 12;
            break;
        case 'n':
            code = 10;
            break;
        case 'r':
            code = 13;
            break;
        case 't':
            code = 9;
            break;
        case 'u':
            if (!readHex4(code)) return false;
            if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\') {
                take();
                if (take() != 'u') return fail("half a surrogate pair");
                uint32_t low = 0;
                if (!readHex4(low)) return false;
                code = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
            }
            if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // half a pair stands for nothing
            break;
        default:
            return fail("an unknown escape in a string");
        }
        char utf8[4];
        size_t n = utf8Encode(static_cast<char32_t>(code), utf8);
        for (size_t i = 0; i < n; ++i) keepByte(text, static_cast<uint8_t>(utf8[i]));
    }
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// A number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, its text into text.
bool readNumber(Text* text) {
    int64_t length = 0;
    auto keep = [&] {
        ++length;
        keepByte(text, take());
    };
    // The run ends once length is 65,537, one past the limit, so an endless row of digits cannot
    // hold the reader; the length check at the end of readNumber then refuses it.
    auto digits = [&] {
        int64_t n = 0;
        while (isDigit(peek()) && length <= importRecordLimit) keep(), ++n;
        return n;
    };
    if (peek() == '-') keep();
    if (peek() == '0') {
        keep();
        if (isDigit(peek())) return fail("a number with a leading zero");
    } else if (digits() == 0) {
        // readValue sends every byte that begins no other value here, so this is also the answer
        // to "+1" or to a ']' straight after a comma.
        return fail("an unexpected character");
    }
    if (peek() == '.') {
        keep();
        if (digits() == 0) return fail("a number without digits after its point");
    }
    if (peek() == 'e' || peek() == 'E') {
        keep();
        if (peek() == '+' || peek() == '-') keep();
        if (digits() == 0) return fail("a number without digits in its exponent");
    }
    if (length > importRecordLimit) return fail("a number longer than 65,536 bytes");
    return true;
}

// Arrays and objects share one kind, since neither can fill a field and their contents are not
// kept.
enum class JsonKind : uint8_t { string, number, boolean, null, structure };

// Any value; a string or number goes into text, a boolean into flag.
bool readValue(Text* text, bool* flag, JsonKind& kind, int depth = 0) {
    // The outermost value has depth 0, so 65 levels pass. With 70 more brackets after the array's
    // own, depth 0 takes column 2, depth 64 takes column 66, and depth 65 stops at 67 before
    // reading. The bound also limits the recursion.
    if (depth > importDepthLimit) return fail("nested too deep");
    skipSpace();
    int c = peek();
    if (c < 0) return fail("the file ends before a value");
    if (c == '"') {
        take();
        kind = JsonKind::string;
        return readString(text);
    }
    if (c == 't' || c == 'f') {
        if (flag) *flag = c == 't';
        kind = JsonKind::boolean;
        return expectWord(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
        kind = JsonKind::null;
        return expectWord("null");
    }
    if (c == '[' || c == '{') {
        take();
        kind = JsonKind::structure;
        int close = c == '[' ? ']' : '}';
        skipSpace();
        // The empty form is settled before the loop, so a closing bracket after a comma is never
        // taken for the end.
        if (peek() == close) {
            take();
            return true;
        }
        for (;;) {
            if (close == '}') {
                skipSpace();
                if (take() != '"') return fail("an object key that is not a string");
                if (!readString(nullptr)) return false;
                skipSpace();
                if (take() != ':') return fail("a key without ':'");
            }
            JsonKind inner;
            if (!readValue(nullptr, nullptr, inner, depth + 1)) return false;
            skipSpace();
            c = take();
            if (c == close) return true;
            if (c != ',') return fail("a missing ',' between values");
        }
    }
    kind = JsonKind::number;
    return readNumber(text);
}

// Whether an element of this array has been begun, and so whether the next call must find a comma
// first. It is kept between calls, so only one JSON file can be read at a time.
constinit bool started = false;

ImportStep stopWith(std::string_view why) {
    fail(why);
    return ImportStep::stop;
}

bool arrayEnds() {
    skipSpace();
    return peek() < 0 || fail("text after the array");
}

}  // namespace

ImportStep jsonStart() {
    started = false;
    skipSpace();
    if (take() != '[') return stopWith("the file is not an array of boards");
    return ImportStep::row;
}

ImportStep nextJsonRow(ImportRow& row) {
    row = ImportRow{};
    skipSpace();
    // Before the first element there is no separator, so the byte is only looked at: it may be the
    // element's own '{'. Later calls take the comma or ']'.
    int c = started ? take() : peek();
    if (c == ']') {
        if (!started) take();
        return arrayEnds() ? ImportStep::end : ImportStep::stop;
    }
    if (started && c != ',') return stopWith("a missing ',' between boards");
    started = true;
    skipSpace();
    // Set after the blanks, so that it is the line where the element begins, not the line of the
    // comma before it.
    row.lineNumber = importLineNumber();
    JsonKind kind;
    if (peek() != '{') {
        // The element is read to its end even though it is of no use: its syntax must hold, and
        // the next call must start at the comma after it.
        ImportStep step = readValue(nullptr, nullptr, kind) ? ImportStep::row : ImportStep::stop;
        row.fault = RowFault::notObject;
        return step;
    }
    take();
    skipSpace();
    if (peek() == '}') {
        take();
        return ImportStep::row;
    }
    for (;;) {
        skipSpace();
        if (take() != '"') return stopWith("an object key that is not a string");
        Text key;
        if (!readString(&key)) return ImportStep::stop;
        skipSpace();
        if (take() != ':') return stopWith("a key without ':'");
        // An unknown key leaves -1: its value is still read and checked in full, then dropped.
        int field = -1;
        for (int f = 0; f < importFields; ++f)
            if (textView(key) == importFieldNames[f]) field = f;
        Text value;
        bool flag = false;
        if (!readValue(&value, &flag, kind)) return ImportStep::stop;
        if (field >= 0 && kind == JsonKind::structure) {
            // The loop goes on after this fault, so the rest of the object is still checked and
            // the next row can be read. count holds the field's index, from which its name is
            // told.
            row.fault = RowFault::notText;
            row.count = field;
        } else if (field == importOpen24h && kind == JsonKind::boolean) {
            row.allDayGiven = true;
            row.allDay = flag;
        } else if (field >= 0 && kind != JsonKind::null) {
            // A repeated key overwrites the earlier text. Null does not come here, so it leaves
            // the field as it was; numbers are kept as written, 10E2 staying "10E2".
            row.fields[field] = value;
        }
        skipSpace();
        c = take();
        if (c == '}') return ImportStep::row;
        if (c != ',') return stopWith("a missing ',' between keys");
    }
}
