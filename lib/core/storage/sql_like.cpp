#include "core/storage/sql_like.h"

#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace olvik {

namespace {

constexpr char32_t kAnyRun = 0x110000; // "%"
constexpr char32_t kAnyOne = 0x110001; // "_"

char32_t foldAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Reads one character as the engine does: a lead byte and its continuation
// bytes, without rejecting malformed sequences.
char32_t readUtf8(std::string_view text, size_t &at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0xC0) return lead;
  char32_t c = lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return c;
}

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) out.push_back(foldAscii(readUtf8(text, at)));
  return out;
}

// The general case: wildcard matching with one backtracking point per "%".
bool matchTokens(const std::vector<char32_t> &pattern, const std::vector<char32_t> &text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == kAnyRun) {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == kAnyOne || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == kAnyRun) ++p;
  return p == pattern.size();
}

bool hasAsciiLetter(std::string_view text) {
  for (const char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

bool hasUpperAscii(std::string_view text) {
  size_t at = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: 'A'..'Z' are the bytes whose signed value minus
  // ('A' + 128) is below 26 - 128.
  const __m128i shift = _mm_set1_epi8(char('A' + 128));
  const __m128i bound = _mm_set1_epi8(char(26 - 128));
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
    if (_mm_movemask_epi8(_mm_cmplt_epi8(_mm_sub_epi8(block, shift), bound))) return true;
  }
#endif
  for (; at < text.size(); ++at)
    if (text[at] >= 'A' && text[at] <= 'Z') return true;
  return false;
}

// The first place of `needle` in `text` at or after `from`, or npos. Search
// scans every row of the mail cache with it, mostly Cyrillic UTF-8, where the
// generic memmem walks byte pairs that repeat all the time (every letter starts
// with 0xD0 or 0xD1).
size_t findBytes(std::string_view text, size_t from, std::string_view needle) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (from > text.size() || text.size() - from < needle.size()) return std::string_view::npos;
#ifdef __SSE2__
  if (needle.size() >= 2) {
    // Candidates are the positions where two chosen bytes of the needle both
    // match, sixteen positions per step; only those are compared in full. The
    // first byte of a Cyrillic letter says little, so its second byte is used.
    const size_t first = static_cast<unsigned char>(needle[0]) >= 0xC0 && needle.size() > 2 ? 1 : 0;
    const size_t last = needle.size() - 1;
    const __m128i firstByte = _mm_set1_epi8(needle[first]);
    const __m128i lastByte = _mm_set1_epi8(needle[last]);
    size_t at = from;
    for (; at + last + 16 <= text.size(); at += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at + first));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at + last));
      unsigned mask =
          unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
      while (mask) {
        const size_t candidate = at + size_t(__builtin_ctz(mask));
        if (std::memcmp(text.data() + candidate, needle.data(), needle.size()) == 0) return candidate;
        mask &= mask - 1;
      }
    }
    from = at;
    if (text.size() - from < needle.size()) return std::string_view::npos;
  }
#endif
  const void *found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found ? size_t(static_cast<const char *>(found) - text.data()) : std::string_view::npos;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
  return out;
}

} // namespace

SqlLikePattern::SqlLikePattern(std::string_view pattern, std::optional<char32_t> escape)
    : m_escape(escape), m_segments(1) {
  // Split the pattern at each "%" into plain segments; any "_" sends it to the
  // general matcher.
  for (size_t at = 0; at < pattern.size();) {
    const size_t start = at;
    const char32_t c = readUtf8(pattern, at);
    if (escape && c == *escape) {
      if (at >= pattern.size()) {
        m_valid = false; // an escape with nothing after it matches nothing, as in the engine
        return;
      }
      const size_t literal = at;
      const char32_t next = readUtf8(pattern, at);
      m_tokens.push_back(foldAscii(next));
      m_segments.back().append(pattern.substr(literal, at - literal));
    } else if (c == '%') {
      m_tokens.push_back(kAnyRun);
      m_segments.emplace_back();
    } else if (c == '_') {
      m_tokens.push_back(kAnyOne);
      m_plainOnly = false;
    } else {
      m_tokens.push_back(foldAscii(c));
      m_segments.back().append(pattern.substr(start, at - start));
    }
  }
  for (std::string &segment : m_segments) {
    m_fold = m_fold || hasAsciiLetter(segment);
    segment = lowerAscii(segment);
  }
}

bool SqlLikePattern::matches(std::string_view text) const {
  if (!m_valid) return false;
  if (!m_plainOnly) return matchTokens(m_tokens, decode(text));

  // Only "%" and plain text: the first segment is anchored at the start, the
  // last at the end, the ones between are found left to right.
  thread_local std::string folded;
  if (m_fold && hasUpperAscii(text)) {
    folded.assign(text);
    for (char &c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    text = folded;
  }
  if (m_segments.size() == 1) return text == m_segments.front();
  const std::string &first = m_segments.front();
  const std::string &last = m_segments.back();
  if (text.substr(0, first.size()) != first) return false;
  size_t at = first.size();
  for (size_t i = 1; i + 1 < m_segments.size(); ++i) {
    const std::string &segment = m_segments[i];
    if (segment.empty()) continue;
    const size_t found = findBytes(text, at, segment);
    if (found == std::string_view::npos) return false;
    at = found + segment.size();
  }
  return text.size() - at >= last.size() && text.substr(text.size() - last.size()) == last;
}

bool sqlLike(std::string_view pattern, std::string_view text, std::optional<char32_t> escape) {
  return SqlLikePattern(pattern, escape).matches(text);
}

} // namespace olvik
