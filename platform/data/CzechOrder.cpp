// The dialect's text order: czech_key over ICU's "cs" collator, and its registration.

#include "platform/data/CzechOrder.h"

#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace dialect {

namespace {

// Texts of the register fit these; longer ones go to the heap.
constexpr int32_t kLocalUnits = 256;
constexpr int32_t kLocalKey = 512;
// Names repeat: the keys of the last texts seen, one slot per hash, spare the collator most calls.
constexpr size_t kRecentSlots = 2048;

// One connection's collator, its recent keys, and the last key of a text without letters.
struct KeyMaker {
    struct Slot {
        bool used = false;
        std::string text, key;
    };
    UCollator* collator = nullptr;
    std::vector<Slot> recent; // made on the first use: most statements sort nothing
    std::string letterless;   // the last key of a text without letters
    ~KeyMaker() { ucol_close(collator); }
};

// Appends key bytes as characters, one below U+0100 for each byte, in UTF-8. As a text, such
// a key compares as its bytes do, in UTF-8 and in UTF-16, and SQLite's sorter compares texts
// faster than blobs.
void AppendAsCharacters(const uint8_t* bytes, size_t size, std::string& key)
{
    size_t n = key.size();
    key.resize(n + 2 * size);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            key[n++] = char(b);
        } else {
            key[n++] = char(0xC0 | (b >> 6));
            key[n++] = char(0x80 | (b & 0x3F));
        }
    }
    key.resize(n);
}

bool HasLetter(std::string_view text)
{
    for (int32_t i = 0, length = int32_t(text.size()); i < length;) {
        const auto byte = static_cast<uint8_t>(text[size_t(i)]);
        if (byte < 0x80) {
            if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')
                return true;
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && u_isalpha(c))
            return true;
    }
    return false;
}

// The key of a text without letters (a phone number): 0x01 and its bytes, so that such texts
// keep the order of their bytes and come before every text with letters, whose collator keys
// start with a higher byte.
void LetterlessKey(std::string_view text, std::string& key)
{
    key.assign(1, '\x01');
    AppendAsCharacters(reinterpret_cast<const uint8_t*>(text.data()), text.size(), key);
}

// The collator's key of a UTF-8 text; false when ICU fails.
bool CollatorKey(const UCollator* collator, std::string_view text, std::string& key)
{
    // ICU reads UTF-16; a byte that is not UTF-8 becomes U+FFFD.
    UChar local[kLocalUnits];
    std::vector<UChar> heap;
    UChar* units = local;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units, kLocalUnits, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        heap.resize(size_t(length));
        units = heap.data();
        status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(units, length, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
    }
    if (U_FAILURE(status))
        return false;

    uint8_t localKey[kLocalKey];
    std::vector<uint8_t> longKey;
    uint8_t* bytes = localKey;
    int32_t size = ucol_getSortKey(collator, units, length, localKey, kLocalKey);
    if (size > kLocalKey) {
        longKey.resize(size_t(size));
        bytes = longKey.data();
        size = ucol_getSortKey(collator, units, length, bytes, size);
    }
    if (size <= 0)
        return false;
    // The key ends in a zero byte and has none before it: without it, keys compare the same.
    key.clear();
    AppendAsCharacters(bytes, size_t(size) - 1, key);
    return true;
}

// The key of a text, or nullptr with the error set.
const std::string* TextKey(sqlite3_context* ctx, KeyMaker& maker, std::string_view text)
{
    if (!HasLetter(text)) {
        LetterlessKey(text, maker.letterless);
        return &maker.letterless;
    }
    if (!maker.collator) {
        sqlite3_result_error(ctx, "the Czech sort order is not available (ICU has no collator for \"cs\")", -1);
        return nullptr;
    }
    if (maker.recent.empty())
        maker.recent.resize(kRecentSlots);
    KeyMaker::Slot& slot = maker.recent[std::hash<std::string_view>{}(text) % kRecentSlots];
    if (!slot.used || slot.text != text) {
        slot.used = CollatorKey(maker.collator, text, slot.key);
        if (!slot.used) {
            sqlite3_result_error(ctx, "the Czech sort key could not be made", -1);
            return nullptr;
        }
        slot.text.assign(text);
    }
    return &slot.key;
}

void CzechKeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* value = argv[0];
    if (sqlite3_value_type(value) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, value);
        return;
    }
    auto* maker = static_cast<KeyMaker*>(sqlite3_user_data(ctx));
    const char* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const std::string* key =
        TextKey(ctx, *maker, std::string_view(bytes ? bytes : "", size_t(sqlite3_value_bytes(value))));
    if (key)
        sqlite3_result_text(ctx, key->data(), int(key->size()), SQLITE_TRANSIENT);
}

} // namespace

int RegisterCzechKey(sqlite3* db)
{
    // Without ICU's Czech data the function fails when a sort uses it, with the reason;
    // everything else keeps working.
    auto* maker = new KeyMaker;
    UErrorCode status = U_ZERO_ERROR;
    maker->collator = ucol_open("cs", &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING) {
        ucol_close(maker->collator);
        maker->collator = nullptr;
    }
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, kCzechKey, 1, flags, maker, CzechKeyFunction, nullptr, nullptr,
                                      [](void* p) { delete static_cast<KeyMaker*>(p); });
}

} // namespace dialect
