/*
 * Implements lower case, case folding and trimming for UTF-8 by decoding one character at a time,
 * looking case changes up in sorted tables of start and offset, and encoding the result again.
 * Invalid bytes decode to a negative value, so they never equal a code point, never count as space
 * and are copied unchanged. ASCII bytes take short paths without decoding.
 */
#include "base/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace corvane {
namespace {

// One table row: a code point from start up to the next row's start is shifted by delta.
struct CaseRange {
  char32_t start;
  int32_t delta;
};

#include "base/unicode_case_tables.inc"

template <size_t N>
char32_t mapRune(const CaseRange (&table)[N], char32_t c) {
  // upper_bound finds the first row starting after c, so the row before it covers c; code points
  // below the first row come back unchanged.
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const CaseRange& r) { return v < r.start; });
  if (it == std::begin(table)) return c;
  --it;
  // Widening to int64 keeps a negative delta from wrapping before the sum is narrowed back.
  return static_cast<char32_t>(static_cast<int64_t>(c) + it->delta);
}

// One decoded character: the code point, or for an invalid sequence the negated byte value
// (so that it can never equal a valid code point) with a length of 1.
struct Rune {
  int64_t value;
  size_t length;
};

// Checks the lead byte, the length and each continuation byte, then rejects overlong forms, values
// past U+10FFFF and surrogates; e.g. C3 A9 gives cp = 0x03 << 6 | 0x29 = 0xE9 with length 2.
Rune decode(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c0 & 0xE0) == 0xC0) {
    n = 2, cp = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    n = 3, cp = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    n = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return {-static_cast<int64_t>(c0) - 1, 1};
  }
  // A sequence cut off by the end of text is invalid, which also keeps b(k) inside s.
  if (i + n > s.size()) return {-static_cast<int64_t>(c0) - 1, 1};
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {-static_cast<int64_t>(c0) - 1, 1};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {-static_cast<int64_t>(c0) - 1, 1};
  }
  return {cp, n};
}

// Takes a valid code point and writes its shortest form, using the same thresholds as decode's
// minimums.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Takes int64 so the negative values of invalid bytes fall to default and are never space.
bool isSpace(int64_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // ASCII letters are lowered directly, without decoding or a table lookup.
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
      continue;
    }
    Rune r = decode(text, i);
    if (r.value < 0) {
      // An invalid byte is copied alone, since its length is 1.
      out += text[i];
    } else {
      encode(mapRune(kLowerRanges, static_cast<char32_t>(r.value)), out);
    }
    i += r.length;
  }
  return out;
}

// Walks both texts in step by characters, not bytes, so texts of different byte lengths can be
// equal, e.g. the three-byte Kelvin sign against k.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      // ASCII letters fold among themselves only ("k" also folds from U+212A, handled below
      // when the other side is not ASCII).
      auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
      if (lower(ca) != lower(cb)) return false;
      ++i, ++j;
      continue;
    }
    Rune ra = decode(a, i);
    Rune rb = decode(b, j);
    // Equal values, including the same invalid byte, match without a lookup; otherwise an invalid
    // side fails and valid ones compare by their fold mapping.
    if (ra.value != rb.value) {
      if (ra.value < 0 || rb.value < 0) return false;
      if (mapRune(kFoldRanges, static_cast<char32_t>(ra.value)) !=
          mapRune(kFoldRanges, static_cast<char32_t>(rb.value))) {
        return false;
      }
    }
    i += ra.length, j += rb.length;
  }
  // Both texts must be used up, so a prefix such as abc against abcd is unequal.
  return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    Rune r = decode(text, begin);
    if (!isSpace(r.value)) break;
    begin += r.length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    // end - start < 4 limits the step to one four-byte character, and start > begin keeps it out
    // of the part already trimmed at the front.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    Rune r = decode(text, start);
    // When the bytes from start do not decode to exactly the last character, the last byte is
    // taken alone; it then decodes as invalid and stops the trimming.
    if (start + r.length != end) {
      start = end - 1;
      r = decode(text, start);
    }
    if (!isSpace(r.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace corvane
