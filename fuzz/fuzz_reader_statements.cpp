// Fuzzes list-directed input statements on a file and on redirected console input.
//
// The input is a script and a stream of bytes: a header byte (console or file,
// which system read fails, and for a file how many bytes one read returns at
// most, as a pipe may), an item count, one byte per item (its kind,
// a text length, whether the statement ends after it), then the bytes the unit
// reads. The same statements run through ListReader and through a plain
// byte-by-byte model of the record and value rules written here; every
// variable must end up with the same bytes and the same condition must be
// raised at the same item.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference.h"
#include "textio/errors.h"
#include "textio/list_reader.h"
#include "textio/platform.h"
#include "textio/units.h"

using textio::ErrorNumber;

namespace {

// The order matters: a script byte's low two bits are cast straight to Kind, so 0 is INT32 and 3
// is TEXT.
enum class Kind { INT32, REAL32, REAL64, TEXT };

// Built from one script byte: bits 0–1 give the kind, bit 2 ends the statement, and bits 3–5 index
// TEXT_LENGTHS.
struct ItemSpec {
    Kind kind;
    int length;  // text only; may be 0 or negative
    bool endsStatement;
};

// Thrown by the model to stop at a condition; its number is compared with the reader's
// condition.number().
struct Raised {
    int number;
};


// --- The bytes the unit reads, served from memory by the system read ---

const std::uint8_t* streamBytes = nullptr;
std::size_t streamSize = 0, streamOffset = 0;
// The handle of the unit's input connection; servedRead refuses every other handle.
int streamHandle = -1;
// failingRead is -1 when no read fails; readsDone counts every call, so with failingRead 0 the
// very first read fails.
int failingRead = -1, readsDone = 0;
std::size_t readPiece = 0;  // 0: a read returns all it is asked for

// Stands in for the system read. Only the unit's own handle gets bytes, and the call numbered
// failingRead (counted from 0, failed calls included) fails. Otherwise it returns min(count, bytes
// left, readPiece when nonzero); for example, 100 bytes left, a count of 512 and a readPiece of 37
// give 37. Once the stream is used up it returns 0.
long servedRead(int handle, void* bytes, std::size_t count) {
    if (handle != streamHandle) return textio::platform::failed(textio::platform::Failure::OTHER);
    if (readsDone++ == failingRead) return textio::platform::failed(textio::platform::Failure::OTHER);
    std::size_t n = std::min(count, streamSize - streamOffset);
    if (readPiece != 0) n = std::min(n, readPiece);
    std::memcpy(bytes, streamBytes + streamOffset, n);
    streamOffset += n;
    return static_cast<long>(n);
}

// --- The model: the record and value rules taken one byte at a time ---

constexpr int WORK_CAPACITY = 259;

// A variable's storage as raw bytes, so the reader's and the model's results are compared exactly,
// padding and untouched bytes included.
struct Variable {
    Kind kind;
    std::vector<char> bytes;  // the variable's storage, compared byte for byte
};

// Reads blocks straight from memory and counts its reads the way servedRead does, so the same read
// fails on both sides. Call begin() once per statement, item() once per item, and end() after the
// statement's last item; any condition surfaces as a thrown Raised.
class Model {
public:
    Model(const std::uint8_t* bytes, std::size_t size, bool console, int failing)
        : input_(bytes), size_(size), console_(console), failingRead_(failing),
          blockSize_(console ? textio::DEVICE_BUFFER_SIZE : textio::FILE_BUFFER_SIZE) {}

    // Each statement starts with no repeat pending and with a comma as its last separator, so a
    // leading comma gives the first item a null value.
    void begin() {
        pendingRepeat_ = 0;
        lastSeparator_ = ',';
        recordEndTaken_ = false;
    }

    // While a repeat count is pending, the stored value in work_ is reused without reading any
    // bytes. After a '/', the rest of the statement's items are left unchanged.
    void item(Variable& variable, int length) {
        if (pendingRepeat_ > 0) {
            --pendingRepeat_;
            store(variable, length, false);
            return;
        }
        if (lastSeparator_ == '/') return;
        scan(variable, length);
        store(variable, length, true);
    }

    // Skips the rest of the current record unless a value's scan has already used up its line end.
    // Dropping the pending repeat keeps a count from reaching into the next statement.
    void end() {
        if (!recordEndTaken_) nextRecord();
        pendingRepeat_ = 0;
    }

private:
    // end_ is -1 before the first read, so the first fetch always reads a block.
    unsigned char fetch() {
        if (position_ > end_) readBlock();
        return block_[position_++];
    }

    // Each call counts as one read, so reads_ keeps step with readsDone in servedRead.
    void readBlock() {
        position_ = 0;
        end_ = -1;
        if (reads_++ == failingRead_) throw Raised{6500};
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize_), size_ - offset_);
        std::memcpy(block_, input_ + offset_, n);
        offset_ += n;
        // A short block without a line end is the end of the input only when
        // one more read finds nothing: the program asks once more.
        if (n > 0 && n < static_cast<std::size_t>(blockSize_) && block_[n - 1] != '\n' &&
            reads_++ == failingRead_) {
            throw Raised{6500};
        }
        const int count = static_cast<int>(n);
        // A read of zero bytes after a full block that had no line end first closes that record
        // with a line feed of its own. Only the read after that raises 6501.
        if (count == 0) {
            if (!fullWithoutLineEnd_) throw Raised{6501};
            fullWithoutLineEnd_ = false;
            block_[0] = '\n';
            end_ = 0;
            return;
        }
        end_ = count - 1;
        // Remembers a full block without a line end, because its record carries on into the next
        // read.
        fullWithoutLineEnd_ = count == blockSize_ && block_[count - 1] != '\n';
        // A short block without a line end gets one appended at index count; block_ has one spare
        // byte for this. For example, "12 34" becomes end_ 5 with block_[5] set to '\n'.
        if (count < blockSize_ && block_[count - 1] != '\n') block_[++end_] = '\n';
        // On the console, a byte of value 26 three places before the end of the block ends the
        // input.
        if (console_ && count >= 3 && block_[count - 3] == 26) throw Raised{6501};
    }

    // Every record ends in '\n', since short blocks get one appended.
    void nextRecord() {
        while (fetch() != '\n') {
        }
    }

    // Bytes past WORK_CAPACITY are dropped. cutShort_ then makes a numeric value raise 6101 or
    // 6103 instead of being read.
    void collect(unsigned char byte) {
        if (length_ < WORK_CAPACITY) {
            work_[length_++] = static_cast<char>(byte);
        } else {
            cutShort_ = true;
        }
    }

    // Reads one value into work_ and records the separator that ended it. A '(' or a quote opens
    // the parenthesised or delimited mode only as the first byte of the value.
    void scan(Variable& variable, int textLength) {
        recordEndTaken_ = false;
        length_ = 0;
        cutShort_ = false;
        mode_ = PLAIN;
        for (;;) {
            unsigned char byte = fetch();
            if (byte == '\r' || byte == '\n') {
                // Steps back so nextRecord takes this byte again. For a '\r', everything up to the
                // next line feed is thrown away.
                --position_;
                nextRecord();
                // A delimited string carries on across records; the line end itself is not stored.
                if (mode_ == DELIMITED) continue;
                // Blank records before a value are skipped, and so are line ends inside
                // parentheses.
                if (mode_ == PARENTHESISED || (length_ == 0 && pendingRepeat_ == 0)) continue;
                // Marks the record end as used, so end() doesn't skip a second record.
                recordEndTaken_ = true;
                lastSeparator_ = ' ';
                return;
            }
            if (mode_ == DELIMITED) {
                if (byte == delimiter_) {
                    unsigned char next = fetch();
                    // A doubled delimiter falls through and stores a single delimiter byte.
                    if (next != delimiter_) {
                        // The byte after the closing delimiter is the
                        // separator as it stands, taken unless it is a line
                        // feed; a carriage return there ends no record.
                        if (next == '\n') --position_;
                        // Any byte can become the separator here. For example, 'ab'/ sets '/', so
                        // the statement's later items are left as they are.
                        lastSeparator_ = next;
                        return;
                    }
                }
                // Text goes straight into the variable, up to its length. Other kinds collect into
                // work_ only so that store can raise 6504.
                const int capacity = variable.kind == Kind::TEXT ? textLength : WORK_CAPACITY;
                if (length_ < capacity) {
                    if (variable.kind == Kind::TEXT) variable.bytes[static_cast<std::size_t>(length_)] = static_cast<char>(byte);
                    // work_ also gets the bytes so that repeated copies can use them.
                    if (length_ < WORK_CAPACITY) work_[length_] = static_cast<char>(byte);
                    ++length_;
                }
                continue;
            }
            switch (byte) {
                case ' ':
                case '\t':
                    // With a repeat pending, a blank ends a null value: "2* " leaves two items
                    // unchanged.
                    if (mode_ == PARENTHESISED || (length_ == 0 && pendingRepeat_ == 0)) continue;
                    lastSeparator_ = ' ';
                    return;
                case '(':
                    if (length_ == 0) {
                        mode_ = PARENTHESISED;
                        continue;
                    }
                    break;
                case ')':
                    // The ')' is not collected, and mode_ stays PARENTHESISED, so store raises
                    // 6504 for a number.
                    if (mode_ == PARENTHESISED) {
                        lastSeparator_ = ' ';
                        return;
                    }
                    break;
                case '\'':
                case '"':
                    if (length_ == 0) {
                        mode_ = DELIMITED;
                        delimiter_ = byte;
                        lastSeparator_ = byte;
                        continue;
                    }
                    break;
                // The bytes collected so far are the repeat count. For example, "3*7" sets
                // pendingRepeat_ to 2, and the next two items reuse the 7.
                case '*': {
                    if (pendingRepeat_ != 0) throw Raised{6503};
                    if (cutShort_) throw Raised{6101};
                    std::int32_t repeat = 0;
                    reference::Outcome outcome = reference::integer(work_, length_, repeat);
                    if (!outcome.ok) throw Raised{static_cast<int>(outcome.error)};
                    if (repeat <= 0) throw Raised{6502};
                    pendingRepeat_ = static_cast<std::uint32_t>(repeat) - 1;
                    length_ = 0;
                    continue;
                }
                case ',':
                    // A comma right after a blank, with nothing collected, belongs to that blank,
                    // so "1 , 2" gives two values and no null between them.
                    if (length_ == 0 && lastSeparator_ == ' ' && pendingRepeat_ == 0) {
                        lastSeparator_ = ',';
                        continue;
                    }
                    // Inside parentheses a comma is part of the value.
                    if (mode_ == PARENTHESISED) break;
                    lastSeparator_ = ',';
                    return;
                // A slash ends the value, and item() then reads nothing for the rest of the
                // statement.
                case '/':
                    lastSeparator_ = '/';
                    return;
                default:
                    break;
            }
            collect(byte);
        }
    }

    // fresh is false for repeated copies. An empty value (length_ 0) leaves the variable
    // unchanged.
    void store(Variable& variable, int textLength, bool fresh) {
        if (length_ == 0) return;
        // A number given in quotes or in parentheses raises 6504.
        if (variable.kind != Kind::TEXT && mode_ != PLAIN) throw Raised{6504};
        switch (variable.kind) {
            case Kind::INT32: {
                if (cutShort_) throw Raised{6101};
                std::int32_t value;
                reference::Outcome outcome = reference::integer(work_, length_, value);
                if (!outcome.ok) throw Raised{static_cast<int>(outcome.error)};
                std::memcpy(variable.bytes.data(), &value, sizeof value);
                return;
            }
            case Kind::REAL32:
            case Kind::REAL64: {
                if (cutShort_) throw Raised{6103};
                double value;
                reference::Outcome outcome = reference::real(work_, length_, value);
                if (!outcome.ok) throw Raised{static_cast<int>(outcome.error)};
                if (variable.kind == Kind::REAL64) {
                    std::memcpy(variable.bytes.data(), &value, sizeof value);
                    return;
                }
                // Values above REAL32_LIMIT raise 6104 before the value is narrowed.
                if (std::fabs(value) > textio::REAL32_LIMIT) throw Raised{6104};
                const float narrow = static_cast<float>(value);
                // Aborts if narrowing the double did not give the nearest float, which checks the
                // model's own conversion.
                if (!reference::isNearestFloat(value, narrow)) std::abort();
                std::memcpy(variable.bytes.data(), &narrow, sizeof narrow);
                return;
            }
            case Kind::TEXT: {
                // A negative length counts as zero.
                const int length = textLength < 0 ? 0 : textLength;
                int filled;
                // A fresh delimited text was already written during scan, so it is only padded
                // here. Repeated copies and undelimited text come from work_, capped at
                // WORK_CAPACITY.
                if (mode_ == DELIMITED && fresh) {
                    filled = std::min(length_, length);
                } else {
                    filled = std::min(std::min(length_, WORK_CAPACITY), length);
                    std::memcpy(variable.bytes.data(), work_, static_cast<std::size_t>(filled));
                }
                // Blank-pads to the length; for example, "ab" with length 7 gives "ab" followed by
                // five blanks.
                for (int i = filled; i < length; ++i) variable.bytes[static_cast<std::size_t>(i)] = ' ';
                return;
            }
        }
    }

    enum Mode { PLAIN, PARENTHESISED, DELIMITED };

    const std::uint8_t* input_;
    std::size_t size_, offset_ = 0;
    bool console_;
    int failingRead_, reads_ = 0;
    int blockSize_;
    // One byte beyond FILE_BUFFER_SIZE makes room for the appended line end.
    unsigned char block_[textio::FILE_BUFFER_SIZE + 1] = {};
    // end_ indexes the last valid byte and is -1 when the block is empty.
    int position_ = 0, end_ = -1;
    bool fullWithoutLineEnd_ = false;

    // Counts the further items that still take the stored value.
    std::uint32_t pendingRepeat_ = 0;
    unsigned char lastSeparator_ = ',';
    bool recordEndTaken_ = false;
    Mode mode_ = PLAIN;
    int length_ = 0;
    bool cutShort_ = false;
    unsigned char delimiter_ = 0;
    char work_[WORK_CAPACITY + 1] = {};
};

// Indexed by bits 3–5 of an item byte. It includes 0 and -1, and 260, one past WORK_CAPACITY, so
// undelimited text is cut at 259 bytes and then blank-padded.
constexpr int TEXT_LENGTHS[8] = {60, 1, 3, 0, 7, 260, -1, 60};

// Non-positive text lengths get one byte so that data() points at storage. The 0x5A fill shows any
// byte the read never wrote.
std::vector<char> freshVariable(Kind kind, int length) {
    std::size_t size = kind == Kind::TEXT ? static_cast<std::size_t>(length > 0 ? length : 1)
                                          : (kind == Kind::REAL64 ? 8u : 4u);
    return std::vector<char>(size, '\x5A');
}

// The file opened as unit 1. Its bytes are never read, because servedRead serves the unit's handle
// from memory.
std::string fileName;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The console must read as redirected input, never as a terminal.
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::close(null);
    // mkstemp creates the file; the atexit handler removes it when the process exits.
    char pattern[] = "/tmp/kkf-fuzz-reader-XXXXXX";
    int handle = ::mkstemp(pattern);
    ::close(handle);
    fileName = pattern;
    std::atexit([] { ::unlink(fileName.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The header and item-count bytes must both be present.
    if (size < 2) return 0;
    const bool console = data[0] & 1;
    const int failing = (data[0] >> 1) & 7;  // 0: every read works; k: read k - 1 fails
    // A file handed over in pieces reads as the same records; the model
    // reads whole blocks. (The console's Ctrl-Z rule looks at block ends, so
    // its reads stay whole.)
    const std::size_t piece = console || failing != 0 ? 0 : static_cast<std::size_t>(data[0] >> 4) * 37;
    // Gives 1 to 24 items; for example, data[1] = 30 gives 7.
    std::size_t itemCount = static_cast<std::size_t>(data[1] % 24) + 1;
    if (size < 2 + itemCount) return 0;
    std::vector<ItemSpec> items;
    for (std::size_t i = 0; i < itemCount; ++i) {
        const std::uint8_t d = data[2 + i];
        // For example, d = 0x2E gives kind 2 (REAL64), ends the statement, and picks
        // TEXT_LENGTHS[5] = 260, which only text uses.
        items.push_back({static_cast<Kind>(d & 3), TEXT_LENGTHS[(d >> 3) & 7], (d & 4) != 0});
    }
    const std::uint8_t* stream = data + 2 + itemCount;
    const std::size_t streamLength = size - 2 - itemCount;

    // The program's reader.
    textio::resetExitStateForTesting();
    // Units are reset before unit 1 is opened, so each input starts from the same state.
    textio::resetUnits();
    std::int32_t unit = textio::CONSOLE_UNIT;
    if (!console) {
        unit = 1;
        // openUnit returns nonzero on failure, and the run is abandoned.
        if (textio::openUnit(1, fileName.data(), static_cast<int>(fileName.size()))) std::abort();
    }
    streamBytes = stream;
    streamSize = streamLength;
    streamOffset = 0;
    textio::Condition found;
    streamHandle = textio::findConnection(unit, textio::Direction::INPUT, found)->handle;
    // failing 0 becomes -1, so no read fails.
    failingRead = failing - 1;
    readsDone = 0;
    readPiece = piece;
    textio::platform::systemCalls().read = servedRead;

    std::vector<Variable> got, want;
    for (const ItemSpec& item : items) {
        got.push_back({item.kind, freshVariable(item.kind, item.length)});
        // want starts as a copy of got, so both sides begin with the same 0x5A bytes.
        want.push_back(got.back());
    }

    // The last item of the statement at which each met its condition: the
    // reader's items after its condition read nothing, as the model's
    // statement stops where it throws.
    std::size_t gotAt = items.size(), wantAt = items.size();
    // A statement ends at a flagged item or at the last item.
    auto endsStatement = [&](std::size_t i) { return items[i].endsStatement || i + 1 == items.size(); };
    // Conditions come only from end(), so gotAt is always the last item of the statement that
    // failed.
    auto runProgram = [&]() -> int {
        bool open = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!open) textio::ListReader::begin(unit);
            open = true;
            char* bytes = got[i].bytes.data();
            switch (items[i].kind) {
                // Each vector's size matches its type, 4 or 8 bytes.
                case Kind::INT32: textio::ListReader::getInt32(*reinterpret_cast<std::int32_t*>(bytes)); break;
                case Kind::REAL32: textio::ListReader::getReal32(*reinterpret_cast<float*>(bytes)); break;
                case Kind::REAL64: textio::ListReader::getReal64(*reinterpret_cast<double*>(bytes)); break;
                case Kind::TEXT: textio::ListReader::getText(bytes, items[i].length); break;
            }
            if (endsStatement(i)) {
                open = false;
                if (const textio::Condition condition = textio::ListReader::end()) {
                    gotAt = i;
                    return condition.number();
                }
            }
        }
        gotAt = items.size();
        return 0;
    };
    // wantAt follows the current item. After a throw it is moved to the statement's last item so
    // it can be compared with gotAt.
    auto runModel = [&]() -> int {
        Model model(stream, streamLength, console, failing - 1);
        try {
            bool open = false;
            for (std::size_t i = 0; i < items.size(); ++i) {
                wantAt = i;
                if (!open) model.begin();
                open = true;
                model.item(want[i], items[i].length);
                if (items[i].endsStatement || i + 1 == items.size()) {
                    model.end();
                    open = false;
                }
            }
        } catch (const Raised& raised) {
            while (!endsStatement(wantAt)) ++wantAt;
            return raised.number;
        }
        wantAt = items.size();
        return 0;
    };
    const int gotCondition = runProgram();
    // The original calls are restored before the model runs, since the model reads memory
    // directly.
    textio::platform::restoreSystemCalls();
    const int wantCondition = runModel();

    bool same = gotCondition == wantCondition && gotAt == wantAt;
    // Checked byte for byte, padding and untouched 0x5A bytes included.
    for (std::size_t i = 0; same && i < items.size(); ++i) same = got[i].bytes == want[i].bytes;
    // Prints both conditions and each item's bytes in hex before aborting.
    if (!same) {
        std::fprintf(stderr, "reader raised %d at item %zu, model %d at item %zu\n", gotCondition, gotAt,
                     wantCondition, wantAt);
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::fprintf(stderr, "item %zu kind %d length %d: reader [", i, static_cast<int>(items[i].kind), items[i].length);
            for (char c : got[i].bytes) std::fprintf(stderr, "%02X", static_cast<unsigned char>(c));
            std::fprintf(stderr, "] model [");
            for (char c : want[i].bytes) std::fprintf(stderr, "%02X", static_cast<unsigned char>(c));
            std::fprintf(stderr, "]\n");
        }
        std::abort();
    }
    return 0;
}
