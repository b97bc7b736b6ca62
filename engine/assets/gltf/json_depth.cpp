// Sixty-four bytes at a time: masks of quotes and brackets, the inside of strings from a
// running XOR of the quote mask, and only the brackets outside strings walked one by one.
// A block with a backslash (rare in a model's JSON) is walked byte by byte instead, since an
// escape decides whether the next quote counts.
#include "engine/assets/gltf/json_depth.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sv::gltf {
namespace {

struct Scan {
  int depth = 0, deepest = 0;
  bool in_string = false;
  bool escaped = false;  // the previous byte inside a string was an unescaped backslash
  // One byte; false once past the limit.
  bool step(std::uint8_t c, int limit) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    return true;
  }
};

#if defined(__SSE2__)
struct Masks {
  std::uint64_t quote = 0, slash = 0, open = 0, close = 0;
};

Masks classify(const std::uint8_t* p) {
  Masks m;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = [&](__m128i x, char c) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)))))
             << (16 * i);
    };
    m.quote |= bits(v, '"');
    m.slash |= bits(v, '\\');
    // '[' and '{' differ only in the 0x20 bit, as do ']' and '}': one compare for each pair.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    m.open |= bits(folded, '{');
    m.close |= bits(folded, '}');
  }
  return m;
}

// Bit i set where byte i is inside a string that the quotes so far opened (the opening
// quote included, the closing one not).
std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}
#endif

}  // namespace

int json_depth(std::span<const std::uint8_t> text, int limit) {
  Scan s;
  const std::uint8_t* p = text.data();
  const std::uint8_t* const end = p + text.size();
#if defined(__SSE2__)
  while (end - p >= 64) {
    const Masks m = classify(p);
    if (m.slash || s.escaped) {
      for (int i = 0; i < 64; ++i)
        if (!s.step(p[i], limit)) return s.deepest;
      p += 64;
      continue;
    }
    const std::uint64_t inside = prefix_xor(m.quote) ^ (s.in_string ? ~std::uint64_t{0} : 0);
    if (m.quote) s.in_string = (std::popcount(m.quote) % 2 == 1) != s.in_string;
    std::uint64_t open = m.open & ~inside, close = m.close & ~inside;
    if (!close) {
      // Only deeper in this block: the deepest point is at its end.
      s.depth += std::popcount(open);
      if (s.depth > s.deepest && (s.deepest = s.depth) > limit) return s.deepest;
    } else {
      for (std::uint64_t all = open | close; all; all &= all - 1) {
        const std::uint64_t bit = all & (~all + 1);
        if (open & bit) {
          if (++s.depth > s.deepest && (s.deepest = s.depth) > limit) return s.deepest;
        } else {
          --s.depth;
        }
      }
    }
    p += 64;
  }
#endif
  for (; p < end; ++p)
    if (!s.step(*p, limit)) return s.deepest;
  return s.deepest;
}

}  // namespace sv::gltf
