// The SHA-1 block function over vector lanes, written once for each
// instruction set sha1_lanes.cpp compiles it for: that file includes this
// one inside a namespace that holds the set's primitives (Lanes, rotl<N>,
// choose, parity, majority, xor4, load_block) and under the set's target
// options, so that each copy is built for its own instructions. No include
// guard: it is meant to be included more than once.

// Word `t` of the message schedule, from the sixteen kept in `w` (a ring).
template <int T>
[[gnu::always_inline]] inline Lanes word(Lanes* w) {
  if constexpr (T < 16) {
    return w[T];
  } else {
    w[T & 15] = rotl<1>(xor4(w[(T - 3) & 15], w[(T - 8) & 15], w[(T - 14) & 15], w[T & 15]));
    return w[T & 15];
  }
}

// Round `t`: its function of b, c, d and its constant by its stage of 20.
template <int T>
[[gnu::always_inline]] inline void round(Lanes& a, Lanes& b, Lanes& c, Lanes& d, Lanes& e, Lanes* w) {
  Lanes f;
  std::uint32_t k;
  if constexpr (T < 20) {
    f = choose(b, c, d);
    k = 0x5A827999;
  } else if constexpr (T < 40) {
    f = parity(b, c, d);
    k = 0x6ED9EBA1;
  } else if constexpr (T < 60) {
    f = majority(b, c, d);
    k = 0x8F1BBCDC;
  } else {
    f = parity(b, c, d);
    k = 0xCA62C1D6;
  }
  const Lanes sum =
      _mm256_add_epi32(_mm256_add_epi32(rotl<5>(a), f),
                       _mm256_add_epi32(_mm256_add_epi32(e, _mm256_set1_epi32(static_cast<int>(k))), word<T>(w)));
  e = d;
  d = c;
  c = rotl<30>(b);
  b = a;
  a = sum;
}

template <int... T>
[[gnu::always_inline]] inline void rounds(std::integer_sequence<int, T...>, Lanes& a, Lanes& b, Lanes& c, Lanes& d,
                                          Lanes& e, Lanes* w) {
  (round<T>(a, b, c, d, e, w), ...);
}

// One block in every lane: `message` holds its sixteen words, lane by lane.
inline void compress(Lanes* state, const Lanes* message) {
  // The words in registers as far as they go: a local ring, not the caller's.
  Lanes w[16];
  for (int t = 0; t < 16; ++t) w[t] = message[t];
  Lanes a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  rounds(std::make_integer_sequence<int, 80>{}, a, b, c, d, e, w);
  state[0] = _mm256_add_epi32(state[0], a);
  state[1] = _mm256_add_epi32(state[1], b);
  state[2] = _mm256_add_epi32(state[2], c);
  state[3] = _mm256_add_epi32(state[3], d);
  state[4] = _mm256_add_epi32(state[4], e);
}

// sha1_lanes with this instruction set.
[[gnu::noinline]] inline void hash(const std::uint8_t (*messages)[128], const std::uint8_t* blocks, std::size_t n,
                                   std::uint32_t (*states)[5]) {
  Lanes state[5] = {_mm256_set1_epi32(0x67452301), _mm256_set1_epi32(static_cast<int>(0xEFCDAB89)),
                    _mm256_set1_epi32(static_cast<int>(0x98BADCFE)), _mm256_set1_epi32(0x10325476),
                    _mm256_set1_epi32(static_cast<int>(0xC3D2E1F0))};
  Lanes w[16];
  load_block(messages, n, 0, w);
  compress(state, w);
  // A second block where any message has one; the lanes of one-block
  // messages keep the state of their first.
  alignas(32) std::int32_t second[kSha1Lanes] = {};
  bool any_second = false;
  for (std::size_t lane = 0; lane < n; ++lane)
    if (blocks[lane] == 2) second[lane] = -1, any_second = true;
  if (any_second) {
    const Lanes take = _mm256_load_si256(reinterpret_cast<const Lanes*>(second));
    Lanes after[5] = {state[0], state[1], state[2], state[3], state[4]};
    load_block(messages, n, 1, w);
    compress(after, w);
    for (int i = 0; i < 5; ++i) state[i] = _mm256_blendv_epi8(state[i], after[i], take);
  }
  alignas(32) std::uint32_t out[5][kSha1Lanes];
  for (int i = 0; i < 5; ++i) _mm256_store_si256(reinterpret_cast<Lanes*>(out[i]), state[i]);
  for (std::size_t lane = 0; lane < n; ++lane)
    for (int i = 0; i < 5; ++i) states[lane][i] = out[i][lane];
}
