// Prints keys that all fall in one slot of a hash table whose hash has no
// secret: the input bench/growth_attack_bench.py sends to brintel's tables,
// which must spread them (their hash is keyed per process) where a table
// with a fixed hash would line them all up in one probe sequence.
//
// Usage: collision_keys HASH N BITS
//   HASH  text: util::hash_text's function under a fixed, known secret
//         mx:   a multiply and shift hash of eight-byte words, unkeyed
//   N     how many keys
//   BITS  how many low bits of the hash the keys share (all zero); a table
//         of up to 2^BITS slots puts them all in its first slot
// Each key is a lower-case hyphenated UUID text, one a line, all distinct.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/seeded_hash.hpp"

namespace {

// A fixed secret: anyone who reads the code knows it, as with any unseeded hash.
constexpr brintel::util::HashSecret kFixed{0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL};

std::uint64_t multiply_shift(std::string_view s) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = (n + 1) * k;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  if (n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * k;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

void put_hex(char* at, std::uint64_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i, v >>= 4) at[i] = kHex[v & 15];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s text|mx N BITS\n", argv[0]);
    return 2;
  }
  const std::string_view kind = argv[1];
  const unsigned long n = std::strtoul(argv[2], nullptr, 10);
  const unsigned bits = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::uint64_t (*hash)(std::string_view);
  if (kind == "text")
    hash = [](std::string_view s) { return brintel::util::hash_text_with(kFixed, s); };
  else if (kind == "mx")
    hash = multiply_shift;
  else
    return 2;
  const std::uint64_t mask = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
  // Candidates count up through the last 48 bits; the first block is fixed.
  char key[37] = "6a1c0e2f-5b3d-4c7e-8f90-000000000000";
  std::string out;
  std::uint64_t counter = 0;
  for (unsigned long found = 0; found < n; ++counter) {
    put_hex(key + 24, counter, 12);
    if ((hash(std::string_view(key, 36)) & mask) == 0) {
      out.append(key, 36).push_back('\n');
      ++found;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
