#include "Charset.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>

namespace standin::tds {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at `pos`, advancing it; invalid input yields U+FFFD
// and consumes one byte.
char32_t nextCodePoint(std::string_view s, size_t& pos) {
    auto byte = [&](size_t i) { return uint8_t(s[i]); };
    uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = (b0 >= 0xF0 && b0 < 0xF8) ? 3 : (b0 >= 0xE0) ? 2 : (b0 >= 0xC2 && b0 < 0xE0) ? 1 : -1;
    if (b0 >= 0xF8) extra = -1;
    if (extra < 0 || pos + extra >= s.size()) {
        ++pos;
        return kReplacement;
    }
    char32_t c = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return c;
}

// One iconv descriptor per thread and direction: opening them costs far more
// than a conversion of a short value.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [key, cd] : open_) iconv_close(cd);
    }
    iconv_t get(const std::string& to, const std::string& from) {
        std::string key = to + "<" + from;
        auto it = open_.find(key);
        if (it != open_.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
            return it->second;
        }
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == iconv_t(-1)) throw std::runtime_error("iconv cannot convert " + from + " to " + to);
        open_.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::string, iconv_t> open_;
};

IconvCache& iconvCache() {
    thread_local IconvCache cache;
    return cache;
}

std::string codePageName(int codePage) { return "CP" + std::to_string(codePage); }

bool isAscii(std::string_view s) {
    for (char c : s)
        if (uint8_t(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string utf16leToUtf8(const uint8_t* data, size_t byteCount) {
    std::string out;
    out.reserve(byteCount / 2);
    size_t units = byteCount / 2;
    for (size_t i = 0; i < units; ++i) {
        char32_t u = char32_t(data[2 * i] | (data[2 * i + 1] << 8));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t low = char32_t(data[2 * i + 2] | (data[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
        appendUtf8(out, u);
    }
    return out;
}

void appendUtf16le(std::vector<uint8_t>& out, std::string_view utf8) {
    size_t pos = 0;
    auto put = [&](char32_t unit) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    };
    while (pos < utf8.size()) {
        char32_t c = nextCodePoint(utf8, pos);
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
}

size_t utf16Length(std::string_view utf8) {
    size_t pos = 0, units = 0;
    while (pos < utf8.size()) units += nextCodePoint(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

std::string codePageToUtf8(std::string_view bytes, int codePage) {
    if (codePage == 65001 || isAscii(bytes)) {
        if (codePage != 65001) return std::string(bytes);
        std::string out;
        size_t pos = 0;
        while (pos < bytes.size()) appendUtf8(out, nextCodePoint(bytes, pos));
        return out;
    }
    iconv_t cd = iconvCache().get("UTF-8", codePageName(codePage));
    std::string out;
    // Each byte of a single-byte code page becomes at most 3 UTF-8 bytes.
    out.resize(bytes.size() * 3 + 4);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) break;
        // A byte the code page leaves undefined.
        ++in;
        --inLeft;
        std::string r;
        appendUtf8(r, kReplacement);
        if (outLeft < r.size()) break;
        for (char c : r) *dst++ = c;
        outLeft -= r.size();
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::string utf8ToCodePage(std::string_view utf8, int codePage) {
    if (codePage == 65001 || isAscii(utf8)) return std::string(utf8);
    iconv_t cd = iconvCache().get(codePageName(codePage), "UTF-8");
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t start = pos;
        char32_t c = nextCodePoint(utf8, pos);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        char buffer[8];
        char* in = const_cast<char*>(utf8.data() + start);
        size_t inLeft = pos - start;
        char* dst = buffer;
        size_t outLeft = sizeof buffer;
        if (c == kReplacement || iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += '?';
            continue;
        }
        out.append(buffer, dst);
    }
    return out;
}

int codePageOfCollation(const uint8_t* collation) {
    uint32_t info = uint32_t(collation[0]) | (uint32_t(collation[1]) << 8) | (uint32_t(collation[2]) << 16) |
                    (uint32_t(collation[3]) << 24);
    uint32_t lcid = info & 0xFFFFF;
    uint32_t flags = (info >> 20) & 0xFF;
    uint8_t sortId = collation[4];
    if (flags & 0x40) return 65001;
    if (lcid == 0 && sortId == 0) return 1256;  // no collation given: the server's
    if (sortId != 0) return 1252;               // the SQL_Latin1 family of sort orders
    switch (lcid & 0x3FF) {                     // primary language
    case 0x01: return 1256;                     // Arabic
    case 0x29: return 1256;                     // Persian
    case 0x20: return 1256;                     // Urdu
    default: return 1252;
    }
}

}  // namespace standin::tds
